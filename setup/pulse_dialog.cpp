// The pulse-width recorder (adjustment item 5) and the readability test (main-menu key T).

#include "disk/buffer_views.h"
#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace setup {

namespace {

constexpr int k_mode_readability = 2;
constexpr std::int16_t k_default_pulses = 512;
constexpr std::int16_t k_max_pulses = 32767;

}  // namespace

void pulse_dialog(Program& p, int mode) {
    // Without a valid cassette input there is nothing to read: the readability test would
    // wait for a leader for ever. Refused before the buffer is cleared, so nothing is lost.
    if (!tape::check_data_port(p)) {
        frame::wait_for_return(p);
        return;
    }
    tape::clear_program_buffer(p.buffer);
    if (mode == k_mode_readability) {
        frame::write_heading(p, "Test de leesbaarheid van een BASICODE programma.");
    } else {
        frame::write_heading(p, "Lees een aantal pulsen vanaf de cassette.");
        frame::write_line(p, "De pulsbreedte van het audiosignaal, afkomstig van de cassettepoort");
        frame::write_line(p, "wordt gelezen. Als de cassette-interface goed functioneert, dan");
        frame::write_line(
            p, "zullen de getoonde getallen altijd een waarde ongelijk 0 of 1 bezitten.");
    }
    frame::write_line(p, "Hoeveel pulsen wilt u maximaal lezen?");
    const std::int16_t n = frame::ask_number(p, k_default_pulses, 1, k_max_pulses);
    frame::write_line(p, "Het lezen van de pulsen kan beginnen.");
    tape::wait_for_tape_read(p);

    tape::enter_transfer_mode(p);
    tape::select_input_bit(p, true);
    const std::span<std::uint8_t> into(p.buffer.bytes.data(), p.buffer.bytes.size());
    const auto count = static_cast<std::uint16_t>(n);
    const std::uint16_t stored =
        mode == k_mode_readability
            ? tape::receive_bit_trace(p, p.record.cassette_in_port, into, count)
            : tape::record_half_periods(p, p.record.cassette_in_port, into, count);
    p.buffer.buffer_end = tape::buffer_index(stored);
    tape::select_input_bit(p, false);
    tape::leave_transfer_mode(p);

    disk::show_buffer_as_numbers(p, p.buffer.buffer_end);
}

}  // namespace setup
