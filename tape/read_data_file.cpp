// Reading a data file from tape: block by block into slots in the program buffer, tested,
// repeated on request, and appended to the disk file in batches.
#include <algorithm>
#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "tape/detail/data_blocks.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace tape {

namespace detail {

BlockScan scan_data_block(std::span<std::uint8_t> data, std::uint16_t received, bool basicode3) {
    // Last data index that was received, since two bytes come before the data: 10 received bytes
    // give 7, so indexes 0 to 7 are scanned. With fewer than three bytes index 0 is still
    // examined, and 1,026 or more give the full 1,023.
    const int limit = received < 3 ? 0 : received < 1026 ? received - 3 : 1023;
    BlockScan scan;
    int i = 0;
    while (i <= limit) {
        if (data[i] == k_block_end_mark) {
            scan.end_found = true;
            break;
        }
        if (is_control_character(data[i])) {
            ++scan.control_count;
            // The replacement changes the slot itself. write_batch inverts bit 7, so 0xa3 reaches
            // the file as 0x23, a '#'.
            if (basicode3) data[i] = 0xa3;
        }
        ++i;
    }
    scan.last = static_cast<std::int16_t>(i - 1);
    // Fewer than three bytes received: the data area holds nothing of this block. This is
    // what tells "no data" apart from "one character before the end mark", which both give
    // the last index 0.
    const bool no_data = received < 3 && !scan.end_found;
    scan.characters = no_data ? 0 : static_cast<std::uint16_t>(i);
    return scan;
}

}  // namespace detail

namespace {

using frame::write;
using frame::write_line;

constexpr std::uint16_t k_max_slots = k_buffer_size / k_block_slot_size;  // 51
constexpr std::uint16_t k_block_end_delay = 750;

enum ErrorBit : std::uint16_t {
    k_bad_length = 1,
    k_control_characters = 2,
    k_bad_start = 4,
    k_bad_stop = 8,
    k_bad_checksum = 16,
    k_bad_number = 32,
};

// State carried from block to block. blocks counts from 0 and is the number expected next on the
// tape, modulo 256; slot counts from 1 and is the place in the buffer. Both advance only when a
// block is accepted, so a repeated block overwrites its faulty copy.
struct DataRead {
    std::uint16_t blocks = 0;
    std::uint16_t slot = 1;
    bool stop = false;
    std::uint16_t errors = 0;
    std::uint16_t received = 0;
    std::uint8_t computed_checksum = 0;
    detail::BlockScan scan;
    bool abort = false;
};

std::span<std::uint8_t> slot_bytes(Program& p, std::uint16_t slot) {
    return {p.buffer.bytes.data() + (slot - 1) * k_block_slot_size, k_block_slot_size};
}

void show_stop_recorder(Program& p) {
    frame::error_beep(p);
    write_line(p, "Stop de cassetterecorder ...");
    write_line(p);
}

// Fills the current slot without judging it. The keyboard is flushed first, so a key that the main
// loop finds later was pressed after this point.
void receive_block(Program& p, DataRead& st) {
    auto slot = slot_bytes(p, st.slot);
    st.errors = 0;
    frame::flush_keyboard(p);
    enter_transfer_mode(p);
    select_input_bit(p, true);
    st.received = receive_bytes(p, p.record.cassette_in_port, p.record.screen_segment, slot,
                                k_block_tape_size);
    select_input_bit(p, false);
    // Must come before leave_transfer_mode, which resets the abort state through
    // remove_break_hook.
    st.abort = abort_requested(p);
    frame::delay_units(p, k_block_end_delay);
    leave_transfer_mode(p);
}

void test_block(Program& p, DataRead& st) {
    auto slot = slot_bytes(p, st.slot);
    if (st.received != k_block_tape_size) st.errors |= k_bad_length;
    // Computed before scan_data_block, which may replace control characters in the slot and would
    // change the result.
    st.computed_checksum = xor_checksum(slot.first(k_block_tape_size - 1));
    st.scan = detail::scan_data_block(slot.subspan(k_block_data_offset, k_block_data_size),
                                      st.received, p.flags.basicode3_format);
    if (st.scan.end_found) st.stop = true;
    if (st.scan.control_count != 0) st.errors |= k_control_characters;
    std::uint8_t& number = slot[k_block_number_offset];
    const std::uint8_t stop_byte = slot[k_block_stop_offset];
    const std::uint8_t checksum = slot[k_block_checksum_offset];
    // Bit 7 is inverted back in the slot itself, after the checksum has been taken over the bytes
    // as received. The number is one byte, so the 257th block (blocks = 256) must carry 0.
    number = flip_bit7(number);
    if (slot[0] != k_block_start_byte) st.errors |= k_bad_start;
    // An end mark in the stop position ends the file without an error, so the text may fill the
    // whole data area.
    if (stop_byte != k_block_stop_byte) {
        if (stop_byte == k_block_end_mark)
            st.stop = true;
        else
            st.errors |= k_bad_stop;
    }
    if (checksum != st.computed_checksum) st.errors |= k_bad_checksum;
    if (number != st.blocks % 256) st.errors |= k_bad_number;

    write_line(p, "Datablok nummer " + std::to_string(st.blocks + 1) + " is gelezen.");
    // The error word is kept with the block, low byte first.
    slot[k_block_error_offset] = static_cast<std::uint8_t>(st.errors & 0xff);
    slot[k_block_error_offset + 1] = static_cast<std::uint8_t>(st.errors >> 8);
    if (st.errors == 0) return;
    frame::error_beep(p);
    const auto n = [](unsigned v) { return std::to_string(v); };
    if (st.errors & k_bad_length)
        write_line(p, "Het gelezen blok bezit een foutieve lengte: " + n(st.received) + " bytes.");
    if (st.errors & k_control_characters)
        write_line(p, "Er zijn " + n(st.scan.control_count) + " controlkarakters gedetecteerd.");
    if (st.errors & k_bad_start) write_line(p, "Het datablok bevat een onjuiste startbyte.");
    if (st.errors & k_bad_stop) write_line(p, "Het datablok bevat een onjuiste stopbyte.");
    if (st.errors & k_bad_checksum)
        write_line(p, "Checksum fout, gelezen waarde = " + n(checksum) +
                          "  berekende waarde = " + n(st.computed_checksum));
    if (st.errors & k_bad_number)
        write_line(p, "Er is een onjuist bloknummer gelezen: " + n(number) + " i.p.v. " +
                          n(st.blocks % 256));
}

// After a faulty block, a key or an abort: stop the recorder and ask what comes next.
void ask_how_to_go_on(Program& p, DataRead& st) {
    frame::flush_keyboard(p);
    show_stop_recorder(p);
    if (st.errors != 0) {
        write_line(p, "Er zijn leesfouten opgetreden! Wilt u het datablok opnieuw inlezen?");
        write(p, "Spoel dan nu eerst de band terug, type daarna j(a).  Type j/N : ");
        const char answer = frame::read_answer_key(p);
        // Errors stay set here, which makes the main loop read into the same slot again, at once
        // and without waiting for Return. Another answer clears them and so accepts the block as
        // it is.
        if (answer == 'J' || answer == 'Y')
            st.stop = false;
        else
            st.errors = 0;
    }
    if (st.errors == 0) {
        write(p, "Wilt het lezen van een databestand beeindigen? Type J/n ");
        // Overwrites a stop set by an end mark: only N goes on reading, and other keys end it.
        st.stop = frame::read_answer_key(p) != 'N';
        if (!st.stop) wait_for_tape_read(p);
    }
}

// Appends the data characters of slots 1..slot to the file, bit 7 inverted back.
void write_batch(Program& p, DataRead& st) {
    show_stop_recorder(p);
    write_line(p, "De datablokken worden naar de diskette geschreven.");
    bool failed = false;
    for (std::uint16_t k = 1; k <= st.slot; ++k) {
        const auto data = slot_bytes(p, k).subspan(k_block_data_offset, k_block_data_size);
        // Slots before the current one go out whole; only the current one is cut to its scanned
        // length. With slot 3 holding 100 characters, slots 1 and 2 are written in full and 100
        // characters follow.
        const std::uint16_t characters = k == st.slot ? st.scan.characters : k_block_data_size;
        for (std::uint16_t i = 0; i < characters; ++i) {
            if (p.data_text_file.write_char(static_cast<char>(flip_bit7(data[i]))) != pc::io::ok) {
                st.stop = true;
                failed = true;
                write_line(p, "Schrijffout bestand! Schijf vol?");
                frame::error_beep(p);
                break;
            }
        }
    }
    // The batch's last characters wait in the file's buffer: write them to the disk now, so
    // that a full disk is reported (and the reading stops) instead of only beeping at the close.
    if (!failed && p.data_text_file.flush() != pc::io::ok) {
        st.stop = true;
        write_line(p, "Schrijffout bestand! Schijf vol?");
        frame::error_beep(p);
    }
}

}  // namespace

void read_data_file_from_tape(Program& p) {
    frame::write_heading(p, "Laad een databestand vanaf de cassette.");
    write(p, "Geef de bestandsnaam (voor de diskette): ");
    p.file_name = frame::read_line(p, frame::k_file_name_max);
    if (p.file_name.empty()) {
        frame::error_beep(p);
        return;
    }
    DataRead st;
    clear_abort(p);

    auto& file = p.data_text_file;
    file.assign(p.file_name);
    if (file.exists()) {
        write(p, "Het bestand " + p.file_name + " bestaat al. Overschrijven? J/n : ");
        if (frame::read_answer_key(p) == 'N') return;
    }
    if (file.rewrite() != pc::io::ok) {
        frame::error_beep(p);
        frame::wait_for_return(p);
        return;
    }
    clear_program_buffer(p.buffer);
    write_line(p, "Het lezen van het bestand kan beginnen.");
    wait_for_tape_read(p);

    // The clamp keeps the slots inside the buffer and the batch at least one block long: 0 becomes
    // 1 and 80 becomes 51.
    const std::uint16_t per_flush =
        std::clamp<std::uint16_t>(p.record.data_blocks_per_flush, 1, k_max_slots);
    while (!st.stop) {
        receive_block(p, st);
        test_block(p, st);
        // Without the stop mode a fault has already been shown and stored by test_block; clearing
        // it here lets the block count as accepted.
        if (!p.flags.data_error_stop) st.errors = 0;
        if (p.pc.bios_key_waiting() || st.abort || st.errors != 0) ask_how_to_go_on(p, st);
        // When errors remain and stop is not set, neither branch runs, and slot and blocks stay as
        // they are for the repeat. With four blocks per flush, blocks 0 to 3 fill slots 1 to 4,
        // the batch is written, and block 4 starts again in slot 1.
        if (st.stop || (st.slot >= per_flush && st.errors == 0)) {
            write_batch(p, st);
            if (!st.stop) {
                wait_for_tape_read(p);
                st.slot = 1;
                ++st.blocks;
            }
        } else if (st.errors == 0) {
            ++st.blocks;
            ++st.slot;
        }
    }

    frame::close_data_file(p);
    // A stop leaves slot at the last one filled, so the end covers the whole last batch.
    // write_batch inverted only the copies it wrote, so bit 7 in the buffer itself is inverted
    // here.
    p.buffer.buffer_end = buffer_index(static_cast<std::uint16_t>(st.slot * k_block_slot_size));
    toggle_bit7(p.buffer, p.buffer.buffer_end);
    frame::wait_for_return(p);
}

void change_data_error_mode(Program& p) {
    frame::write_heading(p, "Wijziging foutafhandeling bij het lezen van een databestand");
    const bool stop_mode = p.flags.data_error_stop;
    const auto item = [&](bool current, std::string_view number, std::string_view text) {
        if (current)
            frame::write_highlighted(p, number);
        else
            write(p, number);
        write_line(p, text);
    };
    item(stop_mode, "1.", " Onderbreek het lezen na het vinden van een fout in een datablok.");
    item(!stop_mode, "2.", " Geen onderbreking, tenzij een toets is ingedrukt.");
    write_line(p);
    // An answer other than 1 selects the second mode; flag and record are set together so that
    // they agree.
    const bool stop = frame::ask_menu_choice(p) == '1';
    p.flags.data_error_stop = stop;
    p.record.data_error_mode = stop ? 1 : 0;
}

}  // namespace tape
