/*
 * Draws text by poking character and attribute bytes into the machine's video memory, and keeps
 * the cursor as a column and row of its own. Output passes through write_char, which records the
 * byte and then renders it; rendering moves the cursor and scrolls when it runs off the bottom.
 * Line input echoes through the same path.
 */
#include "pc/console.h"

#include "pc/machine.h"

namespace pc {

namespace {
constexpr char k_bel = 0x07;
constexpr char k_bs = 0x08;
constexpr char k_lf = 0x0a;
constexpr char k_cr = 0x0d;
}  // namespace

void Console::put_cell(int column, int row, char c, std::uint8_t attribute) {
    const std::uint16_t segment = machine_.bios_video_mode() == 7 ? 0xb000 : 0xb800;
    // A cell is two bytes, character then attribute: column 79 of row 24 gives (24 * 80 + 79) * 2
    // = 3998.
    const auto offset = static_cast<std::uint16_t>((row * k_screen_columns + column) * 2);
    machine_.poke(segment, offset, static_cast<std::uint8_t>(c));
    machine_.poke(segment, static_cast<std::uint16_t>(offset + 1), attribute);
}

void Console::scroll_up() {
    const std::uint16_t segment = machine_.bios_video_mode() == 7 ? 0xb000 : 0xb800;
    std::uint8_t* mem = machine_.memory() + (static_cast<std::size_t>(segment) << 4);
    const std::size_t row_bytes = k_screen_columns * 2;
    // The regions overlap; copying upwards reads each byte before it is overwritten.
    for (std::size_t i = 0; i < row_bytes * (k_screen_rows - 1); ++i) mem[i] = mem[i + row_bytes];
    for (int c = 0; c < k_screen_columns; ++c) put_cell(c, k_screen_rows - 1, ' ', attribute_);
}

void Console::advance_line() {
    if (++row_ >= k_screen_rows) {
        row_ = k_screen_rows - 1;
        scroll_up();
    }
}

void Console::write_char(char c) {
    machine_.console_output(std::string_view(&c, 1));
    render_char(c);
}

void Console::render_char(char c) {
    switch (c) {
        case k_cr: column_ = 0; return;
        // The column stays, so a new line needs CR as well.
        case k_lf: advance_line(); return;
        case k_bs:
            if (column_ > 0) --column_;
            return;
        case k_bel: machine_.ring_bell(); return;
        default: break;
    }
    put_cell(column_, row_, c, attribute_);
    // Wraps at once: a character in the last cell of the bottom row scrolls the screen
    // immediately.
    if (++column_ >= k_screen_columns) {
        column_ = 0;
        advance_line();
    }
}

void Console::write(std::string_view text) {
    for (char c : text) write_char(c);
}

void Console::clear_screen() {
    for (int r = 0; r < k_screen_rows; ++r)
        for (int c = 0; c < k_screen_columns; ++c) put_cell(c, r, ' ', attribute_);
    column_ = 0;
    row_ = 0;
}

void Console::set_cursor(int column, int row) {
    // Out-of-range positions are clamped, so column 100 becomes 79 and put_cell stays inside the
    // window.
    column_ = column < 0 ? 0 : (column >= k_screen_columns ? k_screen_columns - 1 : column);
    row_ = row < 0 ? 0 : (row >= k_screen_rows ? k_screen_rows - 1 : row);
}

std::string Console::read_line(std::size_t max_chars) {
    std::string line;
    for (;;) {
        const std::uint8_t key = machine_.bios_read_key();
        if (key == 0) {  // extended key: its scan code follows and is ignored
            machine_.bios_read_key();
            continue;
        }
        if (key == k_cr || key == k_lf) {
            write("\r\n");
            return line;
        }
        if (key == k_bs) {
            if (!line.empty()) {
                line.pop_back();
                // BS only moves the cursor, so a space blanks the cell and a second BS steps back
                // onto it.
                write("\b \b");
            }
            continue;
        }
        if (key < 0x20) continue;
        if (line.size() < max_chars) {
            line.push_back(static_cast<char>(key));
            write_char(static_cast<char>(key));
        }
    }
}

}  // namespace pc
