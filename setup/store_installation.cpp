// Storing the installation values: the 23 stored fields of the in-memory record are written
// into the record block at the end of TOONWERK.EXE in the current directory.
//
// The block is found by its two 1234h markers: the tail marker within the last 32 bytes of
// the file, the head marker exactly 214 bytes before it. The file is opened through the DOS
// layer, which writes a changed file back at close through a temporary file and an atomic
// rename (a running executable cannot be opened for writing on the host), so the
// executable is never left half written.

#include <array>
#include <cstdint>
#include <string>

#include "frame/console_io.h"
#include "frame/install_record.h"
#include "frame/program.h"
#include "pc/dos.h"
#include "setup/setup.h"

namespace setup {

namespace {

constexpr int k_marker_search_bytes = 32;
constexpr std::uint64_t k_head_to_tail = frame::k_tail_marker_offset - frame::k_head_marker_offset;

// One store run: the open file and the count of failed steps.
struct StoreRun {
    Program& p;
    pc::ByteFile file;
    int errors = 0;
    std::uint64_t tail_pos = 0;

    // A failed step counts and beeps at once; the run goes on with the next step.
    void check(std::uint16_t result) {
        if (result == pc::io::ok) return;
        ++errors;
        frame::error_beep(p);
    }

    bool read_byte(std::uint64_t pos, std::uint8_t& b) {
        if (file.seek(pos) != pc::io::ok) return false;
        std::size_t got = 0;
        return file.read({&b, 1}, got) == pc::io::ok && got == 1;
    }

    bool find_record() {
        std::uint64_t size = 0;
        if (file.size(size) != pc::io::ok) return false;
        std::uint64_t pos = size;
        bool found = false;
        bool after_12 = false;
        for (int i = 0; i < k_marker_search_bytes && !found && pos > 0; ++i) {
            --pos;
            std::uint8_t b = 0;
            if (!read_byte(pos, b)) break;
            if (after_12 && b == 0x34) {
                found = true;
                break;
            }
            after_12 = b == 0x12;
        }
        tail_pos = pos;
        if (!found || tail_pos < k_head_to_tail) return false;
        std::array<std::uint8_t, 2> head{};
        check(file.seek(tail_pos - k_head_to_tail));
        std::size_t got = 0;
        const std::uint16_t result = file.read(head, got);
        check(result == pc::io::ok && got != head.size() ? pc::io::disk_read_error : result);
        return (head[0] | head[1] << 8) == frame::k_record_marker;
    }
};

void warn(Program& p, const std::string& text) {
    frame::write_line(p);
    frame::write_warning_label(p);
    frame::write_line(p, text);
    frame::error_beep(p);
    frame::wait_for_return(p);
}

}  // namespace

void store_installation_values(Program& p) {
    const std::string name = frame::k_program_file_name;
    StoreRun run{p, pc::ByteFile(p.pc.dos())};
    if (run.file.assign(name) != pc::io::ok || run.file.open_read_write() != pc::io::ok) {
        warn(p, " Programma " + name + " niet gevonden!");
        return;
    }
    if (!run.find_record()) {
        run.file.close();
        warn(p, " Foutieve versie " + name + " op schijf!");
        return;
    }
    for (const frame::StoredField& field : frame::stored_fields()) {
        run.check(run.file.seek(run.tail_pos - frame::k_tail_marker_offset + field.offset));
        const std::uint16_t value = field.get(p.record);
        const std::uint8_t low = static_cast<std::uint8_t>(value & 0xff);
        const std::uint8_t high = static_cast<std::uint8_t>(value >> 8);
        std::uint16_t result = run.file.write({&low, 1});
        if (result == pc::io::ok) result = run.file.write({&high, 1});
        run.check(result);
    }
    run.check(run.file.close());
    if (run.errors != 0) {
        frame::write_line(p);
        frame::write_warning_label(p);
        frame::write_line(p, "Er zijn schrijffouten opgetreden in " + name);
        frame::write_line(p, "Het programma kan nu onbruikbaar zijn geworden!!!");
        frame::error_beep(p);
        frame::wait_for_return(p);
    }
}

}  // namespace setup
