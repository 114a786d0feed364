// Buffer views (as text, as decimal numbers) and the clean-up of the buffer's text.
#include "disk/buffer_views.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/console_io.h"
#include "frame/program.h"

namespace disk {
namespace {

constexpr std::uint8_t k_cr = 0x0d;
constexpr std::uint8_t k_lf = 0x0a;
constexpr std::uint8_t k_tab = 0x09;
constexpr int k_page_lines = 23;
constexpr int k_text_columns = 79;
// Sixteen fields of four characters fill 64 screen columns.
constexpr int k_number_columns = 16;

// Turns an end index into a byte count. An end at or before the first position gives 0, so the
// views show nothing for an empty buffer.
std::size_t bytes_before(std::int16_t end_index) {
    return end_index <= tape::k_buffer_first ? 0 : tape::buffer_count(end_index);
}

// Both views page alike: at the 23rd line end they ask whether to go on.
struct Pager {
    Program& p;
    int column = 1;
    int line = 1;
    // Set when the user breaks off; the view loops test it before each byte, and the closing wait
    // for return is then skipped.
    bool ended = false;

    void new_line() {
        frame::line_end(p);
        column = 1;
        ++line;
    }
    // Called after every byte, but it acts only once the line count is reached. The count starts
    // at 1, so 22 calls of new_line bring it to 23, and the line end written here is the 23rd.
    // Resetting it to 1 keeps the question from coming back at the next byte.
    void check_page() {
        if (line < k_page_lines) return;
        frame::line_end(p);
        column = 1;
        line = 1;
        frame::write(p, "Afbreken (=A), of vervolgen (return)? ");
        if (frame::read_answer_key(p) == 'A') {
            ended = true;
        } else {
            frame::clear_screen(p);
        }
    }
};

}  // namespace

// A line feed after no carriage return writes a lone CR: the cursor goes back to the start
// of the screen line without a new line.
void show_buffer_as_text(Program& p, std::int16_t end_index) {
    Pager pager{p};
    bool after_cr = false;
    const std::size_t count = bytes_before(end_index);
    for (std::size_t i = 0; i < count && !pager.ended; ++i) {
        const std::uint8_t c = p.buffer.bytes[i];
        if (c == k_cr) {
            frame::write(p, "\r");
            after_cr = true;
        } else if (c == k_lf) {
            // After a carriage return the new line has already been made, so the line feed writes
            // nothing. Clearing after_cr means that a second line feed in a row does write a CR.
            if (!after_cr) frame::write(p, "\r");
            after_cr = false;
        } else {
            const char shown = static_cast<char>(c);
            frame::write(p, std::string_view(&shown, 1));
            after_cr = false;
        }
        // One test covers both reasons for a new line, so a carriage return in column 79 gives one
        // line end and not two. The column counts bytes.
        if (pager.column >= k_text_columns || c == k_cr) {
            pager.new_line();
        } else {
            ++pager.column;
        }
        pager.check_page();
    }
    if (!pager.ended) {
        frame::line_end(p);
        frame::wait_for_return(p);
    }
}

void show_buffer_as_numbers(Program& p, std::int16_t end_index) {
    Pager pager{p};
    const std::size_t count = bytes_before(end_index);
    for (std::size_t i = 0; i < count && !pager.ended; ++i) {
        char field[8];
        // A byte is at most 255, so the field is always four characters and fits with its closing
        // zero.
        std::snprintf(field, sizeof field, "%4u", static_cast<unsigned>(p.buffer.bytes[i]));
        frame::write(p, field);
        if (pager.column >= k_number_columns) {
            pager.new_line();
        } else {
            ++pager.column;
        }
        pager.check_page();
    }
    if (!pager.ended) frame::wait_for_return(p);
}

// Works in place and leaves the length alone. Bytes from 0x80 up stay as they are, while
// clean_up_buffer_text turns those into "#" too.
void replace_control_characters(Program& p) {
    unsigned replaced = 0;
    for (std::uint8_t& b : p.buffer.valid()) {
        const bool control = (b < 0x20 && b != k_cr && b != k_lf && b != k_tab) || b == 0x7f;
        if (control) {
            b = '#';
            ++replaced;
        }
    }
    if (replaced == 0) return;
    frame::write_line(p,
                      "Er zijn " + std::to_string(replaced) + " control-karakters gesignaleerd.");
    frame::write_line(p, "Al deze karakters zijn geconverteerd naar een \"#\"-karakter.");
    frame::error_beep(p);
}

// Puts a CR in front if needed, then compacts the text in place: write never passes read, so no
// second buffer is needed. For example A CR LF B 07 becomes CR A CR B #, with one line feed
// reported as removed and one character as changed.
void clean_up_buffer_text(Program& p) {
    tape::ProgramBuffer& buffer = p.buffer;
    // The limit keeps the raised end index within 16 signed bits and leaves room for the shift by
    // one. A buffer filled up to that limit gets no CR.
    if (!buffer.empty() && buffer.bytes[0] != k_cr && buffer.buffer_end < 32766) {
        // The areas overlap, so this must be memmove. The count has to be taken before buffer_end
        // is raised.
        std::memmove(buffer.bytes.data() + 1, buffer.bytes.data(), buffer.count());
        buffer.bytes[0] = k_cr;
        ++buffer.buffer_end;
        frame::write_line(p, "Er is een CR aan het begin van het bestand toegevoegd.");
    }
    const std::size_t count = buffer.count();
    std::size_t write = 0;
    unsigned replaced = 0;
    bool after_cr = false;
    for (std::size_t read = 0; read < count; ++read) {
        std::uint8_t c = buffer.bytes[read];
        if (c >= 0x20 && c <= 0x7e) {
            after_cr = false;
        } else if (c == k_cr) {
            after_cr = true;
        } else if (c == k_lf) {
            if (after_cr) continue;  // every line feed after a carriage return is dropped
            // A line feed on its own becomes a carriage return, but after_cr stays false, so two
            // bare line feeds in a row give two CRs and keep the empty line.
            c = k_cr;
        } else if (c == k_tab) {
            after_cr = false;
        } else {
            c = '#';
            ++replaced;
            after_cr = false;
        }
        buffer.bytes[write++] = c;
    }
    // Only dropped line feeds make write fall behind, so the difference is their number.
    if (write < count) {
        frame::write_line(p,
                          "Er zijn " + std::to_string(count - write) + " LF karakters verwijderd.");
    }
    if (replaced != 0) {
        frame::write_line(
            p, "Er zijn " + std::to_string(replaced) + " control-karakters gewijzigd in \"#\".");
    }
    buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(write));
}

}  // namespace disk
