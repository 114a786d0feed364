// Writing a disk text file to tape as numbered data blocks of 1,024 characters.
#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace tape {

namespace {

using frame::write_line;

constexpr std::uint8_t k_end_mark = 0x04;

struct DataWrite {
    std::uint16_t blocks = 0;
    bool end_of_file = false;
    bool stop = false;
    // The last character placed was a CR. It carries over into the next block, so that a
    // CR LF pair split by a block boundary still loses its LF.
    bool after_cr = false;
};

// A read error of the disk file ends the program through the exit report.
void check_read(std::uint16_t result) {
    if (result != pc::io::ok) throw pc::FatalError{result, {}};
}

// The next characters of the file into the data area: CR LF... becomes CR (also across the
// end of a block), and the file ends at its physical end or its first 1Ah (the text file
// stops there).
std::uint16_t fill_data_block(Program& p, DataWrite& st) {
    auto& file = p.data_text_file;
    auto& block = p.tape.out_block;
    std::uint16_t count = 0;
    bool& after_cr = st.after_cr;
    while (count < k_block_data_size && !st.end_of_file) {
        std::uint16_t result = pc::io::ok;
        const bool at_end = file.eof(&result);
        check_read(result);
        if (at_end) {
            st.end_of_file = true;
            continue;
        }
        char c = 0;
        check_read(file.read_char(c));
        if (after_cr && c == '\n') continue;
        after_cr = c == '\r';
        block[k_block_data_offset + count++] = static_cast<std::uint8_t>(c);
    }
    if (st.end_of_file && count < k_block_data_size) {
        st.stop = true;
        st.end_of_file = false;
        block[k_block_data_offset + count++] = k_end_mark;
    }
    return count;
}

// The end marks among the characters that go to tape (up to the first 1Ah): the reader ends
// the file at the first one. `first` counts the file's characters from 1.
struct EndMarks {
    std::uint64_t count = 0;
    std::uint64_t first = 0;
};

// Reads the open data file through once and opens it again at its start.
EndMarks find_end_marks(Program& p) {
    auto& file = p.data_text_file;
    EndMarks marks;
    std::uint64_t position = 0;
    for (;;) {
        std::uint16_t result = pc::io::ok;
        const bool at_end = file.eof(&result);
        check_read(result);
        if (at_end) break;
        char c = 0;
        check_read(file.read_char(c));
        ++position;
        if (c != static_cast<char>(k_end_mark)) continue;
        if (marks.count++ == 0) marks.first = position;
    }
    check_read(file.reset());
    return marks;
}

// The file would come back from tape cut short at its first 04h: the user hears it now.
void warn_of_end_marks(Program& p, const EndMarks& marks) {
    if (marks.count == 0) return;
    const std::string where = std::to_string(marks.first);
    write_line(p, marks.count == 1
                      ? "Het bestand bevat 1 teken 04h, op positie " + where + "."
                      : "Het bestand bevat " + std::to_string(marks.count) +
                            " tekens 04h, het eerste op positie " + where + ".");
    write_line(p, "Bij het teruglezen eindigt het bestand daar.");
}

std::uint16_t send_block(Program& p) {
    const std::span<const std::uint8_t> source{p.tape.out_block.data() + 1, 1026};
    const auto out_port = p.record.cassette_out_port;
    const auto segment = p.record.screen_segment;
    std::uint16_t sent = 0;
    enter_transfer_mode(p);
    if (p.flags.ibm_mode && !p.flags.soft_timer_mode) {
        if (p.flags.speaker_on) speaker_data_on(p);
        sent = send_bytes_timed(p, out_port, segment, 0xff, source, 1026);
        speaker_data_off(p);
    } else {
        sent = send_bytes_software(p, compute_half_period_delay(p, p.record.speed_value), out_port,
                                   segment, 0xff, source, 1026);
    }
    leave_transfer_mode(p);
    return sent;
}

}  // namespace

void write_data_file_to_tape(Program& p) {
    frame::write_heading(p, "Schrijf een databestand naar de cassette.");
    frame::ask_file_name(p);
    if (p.file_name.empty()) {
        frame::error_beep(p);
        return;
    }
    DataWrite st;
    auto& file = p.data_text_file;
    file.assign(p.file_name);
    if (file.reset() != pc::io::ok) {
        st.stop = true;
    } else {
        warn_of_end_marks(p, find_end_marks(p));
        write_line(p, "Het wegschrijven van het bestand kan beginnen.");
        wait_for_tape_write(p);
    }
    auto& block = p.tape.out_block;
    while (!st.stop) {
        block.fill(k_end_mark);
        fill_data_block(p, st);
        block[0] = 0x81;
        block[k_block_stop_offset] = 0x03;
        block[k_block_number_offset] = static_cast<std::uint8_t>(st.blocks % 256);
        ++st.blocks;
        write_line(p, "start wegschrijven data blok " + std::to_string(st.blocks));
        if (send_block(p) < 1026) {
            st.stop = true;
            write_line(p, "Voortijdige beeindiging van: schrijf databestand.");
            frame::error_beep(p);
        }
    }
    frame::close_data_file(p);
    frame::wait_for_return(p);
}

}  // namespace tape
