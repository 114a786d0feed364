// The screen driver of the console layer: an 80x25 text window with a text attribute,
// a cursor, teletype output and line input from the BIOS keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

class Machine;

class Console {
public:
    explicit Console(Machine& machine) : machine_(machine) {}

    // Teletype output at the cursor in the current attribute: CR, LF, BS and BEL act.
    void write(std::string_view text);
    void write_char(char c);
    // The same on the screen only (the caller has put the bytes in the transcript).
    void render_char(char c);

    // Text attribute of later output (bits 0-3 foreground, 4-6 background, 7 blink).
    void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }
    std::uint8_t attribute() const { return attribute_; }

    // The whole window blank in the current attribute, cursor at the top left.
    void clear_screen();

    // Direct, retrace-synchronised video writes, or output through the video BIOS.
    void set_direct_video(bool on) { direct_video_ = on; }
    void set_check_snow(bool on) { check_snow_ = on; }
    bool direct_video() const { return direct_video_; }

    // Line input from the BIOS keyboard with echo and backspace; Return ends it. At most
    // max_chars characters are kept; further keys are not echoed.
    std::string read_line(std::size_t max_chars);

    int cursor_column() const { return column_; }
    int cursor_row() const { return row_; }
    void set_cursor(int column, int row);

    // Writes one character cell without moving the cursor (used by the ANSI device too).
    void put_cell(int column, int row, char c, std::uint8_t attribute);
    void scroll_up();

private:
    void advance_line();

    Machine& machine_;
    std::uint8_t attribute_ = 0x07;
    int column_ = 0;
    int row_ = 0;
    bool direct_video_ = true;
    bool check_snow_ = false;
};

inline constexpr int k_screen_columns = 80;
inline constexpr int k_screen_rows = 25;

}  // namespace pc
