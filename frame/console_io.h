// Console output and prompts: the routines through which every dialogue writes and asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frame {

struct Program;

// Formatting.
std::string hex_digit(std::uint8_t n);
std::string hex_byte(std::uint8_t b);
std::string hex_word(std::uint16_t w);

// Plain output in the current console mode.
void write(Program& p, std::string_view text);
void write_line(Program& p, std::string_view text = {});  // text, then a line end
void line_end(Program& p);                                // CR LF

// Timing and tone.
void delay_units(Program& p, std::uint16_t units);
void tone_on(Program& p, std::uint16_t frequency_hz);
void tone_off(Program& p);

// Output.
void error_beep(Program& p);
void highlight_on(Program& p);
void highlight_off(Program& p);
void blink_on(Program& p);
void write_highlighted(Program& p, std::string_view text);
void write_warning_label(Program& p);
void write_heading(Program& p, std::string_view text);
void clear_screen(Program& p);
void show_format_name(Program& p);
void show_abort_hint(Program& p);

// Keyboard.
void flush_keyboard(Program& p);
void wait_for_return(Program& p);
char read_answer_key(Program& p);
char ask_menu_choice(Program& p);
void ask_file_name(Program& p);
// One line from the console input (line editing by the console), at most max_chars kept.
std::string read_line(Program& p, std::size_t max_chars);
std::int16_t ask_number(Program& p, std::int16_t default_value, std::int16_t low,
                        std::int16_t high);
// The number parser of ask_number: leading blanks, an optional sign, then decimal digits or
// '$' and hex digits; false for anything else.
bool parse_number(std::string_view text, std::int32_t& value);

// Files.
void close_program_file(Program& p);
void close_data_file(Program& p);

}  // namespace frame
