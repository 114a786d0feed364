// Loading and saving programs as disk files, byte for byte.
#include "disk/program_files.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "pc/dos.h"

namespace disk {
namespace {

std::string own_copy(std::string_view name) {
    return std::string(name.substr(0, std::min(name.size(), frame::k_file_name_max)));
}

bool is_non_ascii(std::uint8_t b) {
    if (b > 0x7e) return true;
    return b < 0x20 && b != 0x0d && b != 0x0a && b != 0x09 && b != 0x1a;
}

// The size of a file in bytes, 0 when it cannot be opened.
std::uint64_t full_file_size(Program& p, std::string_view name) {
    pc::ByteFile file(p.pc.dos());
    if (file.assign(own_copy(name)) != pc::io::ok || file.open_read() != pc::io::ok) return 0;
    std::uint64_t bytes = 0;
    const std::uint16_t result = file.size(bytes);
    file.close();
    return result == pc::io::ok ? bytes : 0;
}

void report_non_ascii(Program& p) {
    if (p.disk.non_ascii_count == 0) return;
    frame::write_warning_label(p);
    frame::write_line(p, " De gelezen file is geen ASCII file.");
    frame::line_end(p);
    for (int i = 0; i < 3; ++i) frame::error_beep(p);
    frame::wait_for_return(p);
}

enum class FileProblem { cannot_open, not_found, read_error, too_large };

void report_file_problem(Program& p, FileProblem problem, std::string_view name) {
    frame::error_beep(p);
    report_non_ascii(p);
    const std::string n(name);
    std::string message;
    switch (problem) {
        case FileProblem::cannot_open:
            message = "De file " + n + " kan niet worden geopend.";
            break;
        case FileProblem::not_found:
            message = "De file " + n + " is niet gevonden.";
            break;
        case FileProblem::read_error:
            message = "Er is een leesfout in " + n + " opgetreden.";
            break;
        case FileProblem::too_large:
            message = "De file is " + n + " is groter dan 50 kB.";
            break;
    }
    frame::highlight_on(p);
    frame::write(p, message);
    frame::highlight_off(p);
    frame::line_end(p);
}

void load_text(Program& p, const std::string& name, std::int16_t& end_index) {
    pc::TextFile& file = p.program_text_file;
    if (file.assign(name) != pc::io::ok) {
        report_file_problem(p, FileProblem::cannot_open, name);
        return;
    }
    if (file.reset() != pc::io::ok) {
        report_file_problem(p, FileProblem::not_found, name);
        frame::close_program_file(p);
        return;
    }
    std::uint16_t count = 0;
    bool at_end = false;
    for (;;) {
        // The end test reads ahead into the file buffer, so a read error mostly shows up
        // there; it is reported like any read error, and the bytes read so far stay.
        std::uint16_t result = pc::io::ok;
        at_end = file.eof(&result);
        if (result == pc::io::ok &&
            (at_end || tape::buffer_index(count) == tape::k_buffer_last_end))
            break;
        char c = 0;
        if (result != pc::io::ok || file.read_char(c) != pc::io::ok) {
            frame::close_program_file(p);
            report_file_problem(p, FileProblem::read_error, name);
            end_index = tape::buffer_index(count);
            return;
        }
        const auto b = static_cast<std::uint8_t>(c);
        p.buffer.bytes[count++] = b;
        if (is_non_ascii(b)) ++p.disk.non_ascii_count;
    }
    end_index = tape::buffer_index(count);
    if (!at_end) report_file_problem(p, FileProblem::too_large, name);
    frame::close_program_file(p);
    if (at_end) report_non_ascii(p);
}

// The raw load reads the file in one piece. A file larger than the buffer is cut to the
// first 53,247 bytes and reported as too large, as in text mode; its size is taken in full,
// not modulo 65,536, so that such a file is never mistaken for a small or an empty one.
void load_raw(Program& p, const std::string& name, std::int16_t& end_index) {
    if (full_file_size(p, name) == 0) {
        report_file_problem(p, FileProblem::cannot_open, name);
        return;
    }
    pc::ByteFile raw_program_file(p.pc.dos());
    if (raw_program_file.assign(name) != pc::io::ok) {
        report_file_problem(p, FileProblem::cannot_open, name);
        return;
    }
    if (raw_program_file.open_read() != pc::io::ok) {
        report_file_problem(p, FileProblem::not_found, name);
        if (raw_program_file.close() != pc::io::ok) frame::error_beep(p);
        return;
    }
    std::uint64_t file_size = 0;
    raw_program_file.size(file_size);
    const bool too_large = file_size > tape::k_buffer_max_count;
    std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(file_size, tape::k_buffer_max_count));
    std::size_t got = 0;
    if (raw_program_file.read(std::span(p.buffer.bytes.data(), size), got) != pc::io::ok ||
        got != size) {
        report_file_problem(p, FileProblem::read_error, name);
        size = 0;
    }
    end_index = tape::buffer_index(static_cast<std::uint16_t>(size));
    p.disk.non_ascii_count = static_cast<std::uint16_t>(
        std::count_if(p.buffer.bytes.begin(), p.buffer.bytes.begin() + size, is_non_ascii));
    if (raw_program_file.close() != pc::io::ok) frame::error_beep(p);
    if (too_large && size != 0) {
        report_file_problem(p, FileProblem::too_large, name);
    } else {
        report_non_ascii(p);
    }
}

// A write that failed part-way: the file is closed and the user hears a beep.
bool abandon_write(Program& p) {
    frame::close_program_file(p);
    frame::error_beep(p);
    return false;
}

}  // namespace

void load_file_into_buffer(Program& p, std::string_view name, std::int16_t& end_index, bool raw) {
    if (name.empty()) return;
    p.disk.non_ascii_count = 0;
    const std::string own = own_copy(name);
    if (raw) {
        load_raw(p, own, end_index);
    } else {
        load_text(p, own, end_index);
    }
}

bool write_buffer_to_file(Program& p, std::string_view name, std::int16_t end_index) {
    if (name.empty()) return false;
    pc::TextFile& file = p.program_text_file;
    if (file.assign(own_copy(name)) != pc::io::ok) {
        frame::error_beep(p);
        return false;
    }
    if (file.exists()) {
        frame::error_beep(p);
        frame::write_line(p, "De file bestaat al! Wilt u de file echt wegschrijven?");
        frame::write(p, "Type J(a)/n(ee) : ");
        const std::string answer = frame::read_line(p, 255);
        if (!answer.empty() && std::toupper(static_cast<unsigned char>(answer[0])) == 'N')
            return false;
    }
    if (file.rewrite() != pc::io::ok) return abandon_write(p);
    const std::uint16_t count = tape::buffer_count(end_index);
    for (std::uint16_t i = 0; i < count; ++i) {
        if (file.write_char(static_cast<char>(p.buffer.bytes[i])) != pc::io::ok)
            return abandon_write(p);
    }
    // The last bytes wait in the file's buffer: write them now, so that a full disk is
    // reported like any failed write instead of only beeping at the close.
    if (file.flush() != pc::io::ok) return abandon_write(p);
    frame::close_program_file(p);
    return true;
}

void load_program_from_disk(Program& p) {
    tape::clear_program_buffer(p.buffer);
    frame::write_heading(p, "Laad een programma van de diskette.");
    frame::ask_file_name(p);
    load_file_into_buffer(p, p.file_name, p.buffer.buffer_end, p.record.tape_format == 0);
    if (p.buffer.empty()) {
        frame::write_line(p, "Er is geen data van de schijf gelezen.");
        frame::error_beep(p);
        frame::wait_for_return(p);
    }
}

void save_program_to_disk(Program& p) {
    frame::write_heading(p, "Schrijf een programma naar de diskette.");
    frame::write_line(p, "Geef een enkele return indien men niets wil wegschrijven.");
    frame::ask_file_name(p);
    if (p.file_name.empty()) return;
    if (!write_buffer_to_file(p, p.file_name, p.buffer.buffer_end)) {
        frame::write_line(p, "De file is niet correct naar de schijf geschreven.");
        frame::error_beep(p);
        frame::wait_for_return(p);
    }
}

std::uint16_t file_byte_size(Program& p, std::string_view name) {
    return static_cast<std::uint16_t>(full_file_size(p, name) & 0xffff);
}

}  // namespace disk
