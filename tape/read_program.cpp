// Reading a program from tape: the transfer, the frame tests and the boot-file check.
#include <cstring>
#include <string>

#include "disk/buffer_views.h"
#include "frame/console_io.h"
#include "frame/program.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace tape {

namespace {

using frame::write_line;

constexpr std::uint16_t k_no_leader_minimum = 6;
constexpr std::uint8_t k_start_byte = 0x82;
constexpr std::uint8_t k_end_byte = 0x83;

// Removes `n` bytes at the front of the valid content (the rest moves down).
void drop_front(ProgramBuffer& buffer, std::uint16_t& count, std::uint16_t n) {
    // n must not exceed count, or the length would turn negative and become a huge size. Source
    // and target overlap, hence memmove.
    std::memmove(buffer.bytes.data(), buffer.bytes.data() + n, count - n);
    count = static_cast<std::uint16_t>(count - n);
}

// Expects at least one byte, still with bit 7 as received, in the order start byte, content, end
// byte, XOR of all before it. A failed test is only reported, and the bytes it could not match
// stay in the content.
void test_frame(Program& p, std::uint16_t& count) {
    auto& bytes = p.buffer.bytes;
    const std::uint8_t last = bytes[count - 1];
    const std::uint8_t computed = xor_checksum({bytes.data(), count - 1u});
    if (last != computed) {
        // A frame XORed together with its own checksum gives 0, so a 0xff after it is one extra
        // byte. For 82 C1 83 C0 FF the first four give 0 and the count drops from 5 to 4; the
        // steps below then leave C1.
        if (computed == 0 && last == 0xff) {
            --count;
        } else {
            write_line(p, "Checksum fout, de gelezen waarde was: " + std::to_string(last));
            write_line(p, "De berekende waarde is: " + std::to_string(computed));
        }
    }
    if (count >= 1 && bytes[0] == k_start_byte) {
        drop_front(p.buffer, count, 1);
    } else {
        write_line(p, "Het programma bevat een foutieve start byte.");
    }
    if (count >= 2 && bytes[count - 2] == k_end_byte) {
        count = static_cast<std::uint16_t>(count - 2);
    } else {
        write_line(p, "Het programma bevat een foutieve stop byte.");
    }
}

void check_boot_file(Program& p) {
    frame::write_heading(p, "Boot file controleren, momentje A.U.B.");
    auto& bytes = p.buffer.bytes;
    std::uint16_t count = p.buffer.count();
    // A well-formed file has the CR, an even number of data bytes and two sum bytes, so its total
    // is odd.
    if (count % 2 == 0) write_line(p, "Leesfout: aantal gelezen data bytes is oneven.");
    if (count == 0 || bytes[0] != 0x0d)
        write_line(p, "Leesfout: eerste byte is incorrect (geen CR).");
    // Without the leading CR and the two sum bytes there is nothing to unwrap.
    if (count < 3) return;

    std::uint16_t sum = 0;
    // Skips the CR and the last two bytes and keeps 14 bits. For 0D 01 02 03 00 the sum is 3, the
    // stored word, low byte first, is also 3, and 01 02 remain.
    for (std::uint16_t i = 1; i + 2 < count; ++i)
        sum = static_cast<std::uint16_t>((sum + bytes[i]) & 0x3fff);
    const auto stored = static_cast<std::uint16_t>(bytes[count - 1] * 256 + bytes[count - 2]);
    if (stored == sum) {
        drop_front(p.buffer, count, 1);
        count = static_cast<std::uint16_t>(count - 2);
    } else {
        write_line(p, "De checksum is " + frame::hex_word(sum) + " in plaats van " +
                          frame::hex_word(stored));
        // Only the CR goes; the two sum bytes stay in the buffer after a mismatch.
        drop_front(p.buffer, count, 1);
    }
    p.buffer.buffer_end = buffer_index(count);
}

}  // namespace

void show_starts_on_return(Program& p, std::string_view word) {
    write_line(p,
               "Het " + std::string(word) + " begint direct na het intikken van de returntoets.");
}

void wait_for_tape_read(Program& p) {
    frame::wait_for_return(p);
    frame::show_abort_hint(p);
    write_line(p, "Cassetteband lezen ...");
}

void read_program_from_tape(Program& p) {
    frame::write_heading(p, "Laad een programma vanaf de cassette.");
    const bool no_leader = p.record.tape_format == 2;
    std::uint16_t saved_minimum = 0;
    if (no_leader) {
        // receive_bytes copies the settings when it starts, so the lower minimum has to be set
        // before it and put back afterwards, or later reads would keep it.
        saved_minimum = set_leader_minimum(p, k_no_leader_minimum);
        write_line(p, "Het leesprogramma begint direct met het lezen van de data bytes,");
        write_line(p, "er wordt niet naar de begintoon (= de leader) gezocht.");
    }
    show_starts_on_return(p, "laden");
    wait_for_tape_read(p);

    enter_transfer_mode(p);
    select_input_bit(p, true);
    std::uint16_t count = receive_bytes(p, p.record.cassette_in_port, p.record.screen_segment,
                                        p.buffer.bytes, k_buffer_max_count);
    p.buffer.buffer_end = buffer_index(count);
    select_input_bit(p, false);
    leave_transfer_mode(p);
    if (no_leader) set_leader_minimum(p, saved_minimum);

    // The frame test compares bytes as they came from the tape, so it must run before toggle_bit7;
    // check_boot_file looks for a plain CR and needs the inverted bytes.
    if (!no_leader && count > 0) {
        test_frame(p, count);
        p.buffer.buffer_end = buffer_index(count);
    }
    toggle_bit7(p.buffer, p.buffer.buffer_end);
    if (p.record.tape_format == 0 && p.flags.boot_mode && count > 0) {
        check_boot_file(p);
    } else if (p.flags.basicode3_format) {
        disk::replace_control_characters(p);
    }
    write_line(p, "Het aantal gelezen bytes is " + std::to_string(p.buffer.count()));
    frame::wait_for_return(p);
}

}  // namespace tape
