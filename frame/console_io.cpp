/*
 * Sends text to DOS standard output or straight to the console, as console_mode selects, and
 * builds the prompts, headings and highlighting on that one choice. Whole lines are read through
 * the same switch, but single keys come from the BIOS. Colours go out as ANSI sequences or as
 * console attributes, depending on the mode flags. Tones are made by writing to the timer and
 * speaker ports named in the installation record. The state these routines use lives in the
 * Program passed to them.
 */
#include "frame/console_io.h"

#include <algorithm>
#include <cmath>

#include "frame/program.h"
#include "pc/console.h"
#include "pc/dos.h"

namespace frame {

namespace {

constexpr char k_esc = 0x1b;
constexpr std::size_t k_console_line_chars = 127;

void set_colour(Program& p, std::uint16_t value) {
    pc::Console& con = p.pc.console();
    // Background bits 4 to 6 stay as they are; only the foreground is replaced, and a value of 16
    // or more also sets the blink bit. With attribute 0x07, the value 0x1f gives 0x0f and then
    // 0x8f.
    std::uint8_t attr = static_cast<std::uint8_t>((con.attribute() & 0x70) | (value & 0x0f));
    if (value >= 16) attr |= 0x80;
    con.set_attribute(attr);
}

void write_ansi(Program& p, std::string_view sequence) {
    std::string s(1, k_esc);
    s += sequence;
    write(p, s);
}

}  // namespace

std::string hex_digit(std::uint8_t n) {
    // A value above 15 has no digit and yields an empty string; hex_byte passes one nibble at a
    // time, so it gets two digits.
    if (n >= 16) return {};
    return std::string(1, "0123456789ABCDEF"[n]);
}

std::string hex_byte(std::uint8_t b) {
    return hex_digit(static_cast<std::uint8_t>(b >> 4)) + hex_digit(b & 0x0f);
}

std::string hex_word(std::uint16_t w) {
    return hex_byte(static_cast<std::uint8_t>(w >> 8)) +
           hex_byte(static_cast<std::uint8_t>(w & 0xff));
}

void write(Program& p, std::string_view text) {
    if (p.console_mode == ConsoleMode::dos_handles) {
        p.pc.dos().write_stdout(text);
    } else {
        p.pc.console().write(text);
    }
}

void line_end(Program& p) { write(p, "\r\n"); }

void write_line(Program& p, std::string_view text) {
    write(p, text);
    line_end(p);
}

void delay_units(Program& p, std::uint16_t units) {
    if (units == 0) return;
    const std::uint16_t s = p.record.speed_value;
    // The speed value sets the length of one unit: 22 gives 44 + 5 = 49 passes, the quarter being
    // rounded down.
    const auto inner = static_cast<std::uint16_t>(2 * s + s / 4);
    for (std::uint16_t i = 0; i < units; ++i) p.pc.loop_passes(inner);
}

void tone_on(Program& p, std::uint16_t frequency_hz) {
    // The divisor must fit in 16 bits, so the frequency has to be 19 Hz or more. For 400 Hz,
    // 2983.2 rounds to 2983, or 0x0ba7, sent as 0xa7 and then 0x0b.
    const auto divisor = static_cast<std::uint16_t>(std::lround(1193280.0 / frequency_hz));
    // This control byte selects channel 2 as a square wave loaded low byte first, so it must
    // precede the two divisor writes, and their order is fixed.
    p.pc.port_out(p.record.pit_control_port, 0xb6);
    p.pc.port_out(p.record.pit_channel2_port, static_cast<std::uint8_t>(divisor & 0xff));
    p.pc.port_out(p.record.pit_channel2_port, static_cast<std::uint8_t>(divisor >> 8));
    const std::uint16_t port = p.record.speaker_port;
    // The port is read back before each write so that its other bits, which do not belong to the
    // speaker, keep their values.
    p.pc.port_out(port, static_cast<std::uint8_t>(p.pc.port_in(port) | 0x02));
    p.pc.port_out(port, static_cast<std::uint8_t>(p.pc.port_in(port) | 0x01));
}

void tone_off(Program& p) {
    const std::uint16_t port = p.record.speaker_port;
    p.pc.port_out(port, static_cast<std::uint8_t>(p.pc.port_in(port) & ~0x02));
    p.pc.port_out(port, static_cast<std::uint8_t>(p.pc.port_in(port) & ~0x01));
}

void error_beep(Program& p) {
    if (p.flags.ibm_mode) {
        tone_on(p, 400);
        delay_units(p, 75);
        tone_off(p);
    } else {
        // Outside IBM mode the speaker ports are left alone and the BEL character does the work.
        write(p, "\a");
    }
}

void highlight_on(Program& p) {
    // ANSI wins when both flags are set; with neither set, nothing is sent and the text stays
    // plain.
    if (p.flags.ansi_mode) {
        write_ansi(p, "[37;1m");
    } else if (p.flags.ibm_mode) {
        set_colour(p, p.record.color_highlight);
    }
}

void highlight_off(Program& p) {
    if (p.flags.ansi_mode) {
        write_ansi(p, "[0;37m");
    } else if (p.flags.ibm_mode) {
        set_colour(p, p.record.color_normal);
    }
}

void blink_on(Program& p) {
    if (p.flags.ansi_mode) {
        write_ansi(p, "[37;1;5m");
    } else if (p.flags.ibm_mode) {
        set_colour(p, p.record.color_blink);
    }
}

void write_highlighted(Program& p, std::string_view text) {
    // Afterwards the normal colours are set, not those in force before the call.
    highlight_on(p);
    write(p, text);
    highlight_off(p);
}

void write_warning_label(Program& p) { write_highlighted(p, "Waarschuwing:"); }

void write_heading(Program& p, std::string_view text) {
    line_end(p);
    write_highlighted(p, text);
    line_end(p);
    line_end(p);
}

void clear_screen(Program& p) {
    highlight_off(p);
    if (p.flags.ansi_mode) {
        write_ansi(p, "[2J");
    } else if (p.record.screen_segment != 0) {
        p.pc.console().clear_screen();
    } else {
        // Without ANSI or a screen segment nothing can be erased, so the old text only moves up,
        // by three lines counting the one below.
        line_end(p);
        line_end(p);
    }
    line_end(p);
}

void show_format_name(Program& p) {
    // The name table has three entries, so a format of 3 or more is shown as entry 1.
    const std::uint16_t f = p.record.tape_format < 3 ? p.record.tape_format : 1;
    write_highlighted(p, p.record.format_names[f]);
    write_line(p, " formaat.");
}

void show_abort_hint(Program& p) {
    write_line(p, "Opdracht afbreken door een druk op de << Ctrl >> Toets.");
}

void flush_keyboard(Program& p) {
    while (p.pc.bios_key_waiting()) p.pc.bios_read_key();
}

void wait_for_return(Program& p) {
    // Keys typed ahead are dropped first; otherwise an earlier Return would end the wait at once.
    flush_keyboard(p);
    write(p, "Druk op de returntoets >> ");
    for (;;) {
        const std::uint8_t key = p.pc.bios_read_key();
        // CR, LF and Ctrl-C end the wait; other keys are swallowed without echo.
        if (key == 0x0d || key == 0x0a || key == 0x03) break;
    }
    line_end(p);
    flush_keyboard(p);
}

char read_answer_key(Program& p) {
    char answer = ' ';
    // This blank is the cell that each later key overwrites by stepping back one place. The last
    // key before Return counts: J, n, Return gives 'N', and Return alone gives a space.
    write(p, " ");
    for (;;) {
        const auto key = static_cast<char>(p.pc.bios_read_key());
        if (key == 0x03 || key == 0x0d || key == 0x0a) {
            line_end(p);
            break;
        }
        answer = key;
        if (key == 0x08) {
            write(p, "\b ");
        } else {
            write(p, std::string{'\b', key});
        }
    }
    // Callers therefore compare with capitals only.
    if (answer >= 'a' && answer <= 'z') answer = static_cast<char>(answer - 'a' + 'A');
    return answer;
}

char ask_menu_choice(Program& p) {
    write(p, "Type het nummer van de gewenste instructie in: ");
    const char answer = read_answer_key(p);
    line_end(p);
    return answer;
}

// The console's line editing takes up to 127 characters, as DOS line input does; the caller's
// limit only decides how many of them are kept, so a long line is echoed as it is typed.
std::string read_line(Program& p, std::size_t max_chars) {
    // A limit above 127 raises the editable length too, as with the 255 of ask_number.
    const std::size_t editable = std::max(max_chars, k_console_line_chars);
    std::string line = p.console_mode == ConsoleMode::dos_handles
                           ? p.pc.dos().read_stdin_line(editable)
                           : p.pc.console().read_line(editable);
    if (line.size() > max_chars) line.resize(max_chars);
    return line;
}

void ask_file_name(Program& p) {
    write(p, "Geef de filenaam: ");
    p.file_name.clear();
    // Return alone leaves the name empty; the former name is not kept.
    p.file_name = read_line(p, k_file_name_max);
}

// On failure value is left untouched. There is no overflow check, so callers must keep the text
// short: nine decimal or seven hex digits always fit. "-$1F" becomes 1, then 1 * 16 + 15 = 31, and
// finally -31.
bool parse_number(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    std::int32_t v = 0;
    if (text[i] == '$') {
        if (++i >= text.size()) return false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else return false;
            v = v * 16 + d;
        }
    } else {
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
        }
    }
    value = negative ? -v : v;
    return true;
}

std::int16_t ask_number(Program& p, std::int16_t default_value, std::int16_t low,
                        std::int16_t high) {
    write(p, "Geef een getal tussen " + std::to_string(low) + " en " + std::to_string(high) +
                 " (niets=" + std::to_string(default_value) + ") ");
    std::string line = read_line(p, 255);
    // Five characters count, sign and leading blanks included, so 123456 is read as 12345. The cut
    // also keeps the parser's sum at 99999 or less, well inside 32 bits.
    if (line.size() > 5) line.resize(5);
    std::int32_t v = 0;
    // Empty, malformed and out-of-range input all give the default, without a message.
    if (!parse_number(line, v) || v < low || v > high) return default_value;
    return static_cast<std::int16_t>(v);
}

void close_program_file(Program& p) {
    // A failed close only beeps; the caller gets no result to test.
    if (p.program_text_file.close() != pc::io::ok) error_beep(p);
}

void close_data_file(Program& p) {
    if (p.data_text_file.close() != pc::io::ok) error_beep(p);
}

}  // namespace frame
