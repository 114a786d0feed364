// Writing a program to tape: engine choice, the boot-file wrapping and the output check.
#include <cmath>
#include <cstring>
#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace tape {

namespace {

using frame::write_line;

// The boot wrapping adds at most four bytes (a CR to even out, two sum bytes, a leading CR).
constexpr std::int16_t k_boot_end_limit = 32761;

// buffer_end is the first free slot, so the byte is stored before the index moves. There is no
// room check here; prepare_boot_file tests the limit before its first call.
void append(ProgramBuffer& buffer, std::uint8_t b) {
    buffer.at(buffer.buffer_end) = b;
    ++buffer.buffer_end;
}

}  // namespace

// Any one of the three flags is enough. On refusal the message is shown and Return awaited in
// here, so the caller only has to act on false.
bool can_write_tape(Program& p) {
    const bool ok = p.flags.ibm_mode || p.flags.yes_mode || p.flags.user_port_available;
    if (!ok) {
        frame::write_heading(p, "Dit systeem is niet geschikt voor BASICODE uitvoer.");
        frame::error_beep(p);
        frame::wait_for_return(p);
    }
    return ok;
}

// The result is the number of empty loop passes per half-wave of a one bit; the software engine
// doubles it for a zero bit. A speed value of 40 at 150 percent gives 60, and fractions are
// rounded to the nearest pass.
std::uint16_t compute_half_period_delay(Program& p, std::uint16_t speed_value) {
    const double factor = p.record.soft_write_percent / 100.0;
    return static_cast<std::uint16_t>(std::lround(speed_value * factor));
}

void wait_for_tape_write(Program& p) {
    frame::wait_for_return(p);
    frame::show_abort_hint(p);
    write_line(p, "Cassetteband schrijven ...");
}

// Wraps the program inside the buffer itself. The bytes 41h 42h 43h become 0Dh 41h 42h 43h 0Dh D3h
// 00h: evened out with a CR, followed by their sum, then moved up for the leading CR.
void prepare_boot_file(Program& p) {
    frame::write_heading(p, "Boot file voorbereiden, momentje A.U.B.");
    auto& buffer = p.buffer;
    // The highest end accepted is 32760, which the wrapping raises to 32764 at most. The test
    // comes before any change, so a refused buffer stays as it was.
    if (buffer.buffer_end >= k_boot_end_limit) {
        write_line(p, "De programmabuffer is te vol, geen creatie bootfile !!!");
        for (int i = 0; i < 3; ++i) frame::error_beep(p);
        return;
    }
    if (buffer.count() % 2 != 0) append(buffer, 0x0d);
    // The sum covers the program and its evening CR, but neither its own two bytes nor the leading
    // CR. It wraps at 14 bits: 3FFFh plus 1 gives 0.
    std::uint16_t sum = 0;
    for (std::uint16_t i = 0; i < buffer.count(); ++i)
        sum = static_cast<std::uint16_t>((sum + buffer.bytes[i]) & 0x3fff);
    // Low byte first: a sum of 1234h is stored as 34h, 12h.
    append(buffer, static_cast<std::uint8_t>(sum & 0xff));
    append(buffer, static_cast<std::uint8_t>(sum >> 8));
    write_line(p, "De checksum waarde is " + frame::hex_word(sum));
    write_line(p);
    // Source and destination overlap, hence memmove. buffer_end may only grow afterwards, because
    // count() must still give the length being moved.
    std::memmove(buffer.bytes.data() + 1, buffer.bytes.data(), buffer.count());
    buffer.bytes[0] = 0x0d;
    ++buffer.buffer_end;
}

void write_program_to_tape(Program& p) {
    if (p.buffer.empty()) {
        frame::error_beep(p);
        return;
    }
    // This has to come before count is taken below, or the added bytes would not go to tape.
    if (p.record.tape_format == 0 && p.flags.boot_mode) prepare_boot_file(p);
    frame::write_heading(p, "Schrijf een programma naar de cassette.");
    show_starts_on_return(p, "wegschrijven");
    wait_for_tape_write(p);

    const std::uint16_t count = buffer_count(p.buffer.buffer_end);
    const std::span<const std::uint8_t> source{p.buffer.bytes.data(), count};
    std::uint16_t sent = 0;
    // The 0 passed to either engine selects program framing: start byte 82h, and an end byte 83h
    // before the checksum.
    if (p.flags.ibm_mode && !p.flags.soft_timer_mode) {
        enter_transfer_mode(p);
        if (p.flags.speaker_on) speaker_data_on(p);
        sent = send_bytes_timed(p, p.record.cassette_out_port, p.record.screen_segment, 0, source,
                                count);
        speaker_data_off(p);
        leave_transfer_mode(p);
    } else {
        enter_transfer_mode(p);
        sent = send_bytes_software(p, compute_half_period_delay(p, p.record.speed_value),
                                   p.record.cassette_out_port, p.record.screen_segment, 0, source,
                                   count);
        leave_transfer_mode(p);
    }
    // sent counts source bytes only, without framing. A Ctrl abort during the data or a timer
    // output that never changes can leave it short.
    if (sent != count) {
        write_line(p);
        frame::error_beep(p);
        write_line(p, "Er zijn " + std::to_string(sent) + " in plaats van " +
                          std::to_string(count) + " bytes weggeschreven.");
    }
    frame::wait_for_return(p);
}

}  // namespace tape
