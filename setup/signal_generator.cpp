// The 2400 Hz signal generator (options item S): 65,535 cycles, about 27 s, unless Ctrl.

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace setup {

namespace {

// Sends a steady tone to the cassette output port, by the timer when IBM mode is set without
// software timing and by a software delay otherwise, with transfer mode entered before the tone
// and left after it.
constexpr std::uint16_t k_generator_cycles = 65535;

}  // namespace

void signal_generator(Program& p) {
    const auto& r = p.record;
    frame::write_heading(p, "Signaal generator");
    tape::wait_for_tape_write(p);
    tape::enter_transfer_mode(p);
    if (p.flags.ibm_mode && !p.flags.soft_timer_mode) {
        if (p.flags.speaker_on) tape::speaker_data_on(p);
        tape::tone_timed(p, r.cassette_out_port, r.tone_2400_divisor, k_generator_cycles);
        tape::speaker_data_off(p);
    } else {
        // The half-wave delay is derived from the stored speed value, so the pitch depends on the
        // calibration.
        tape::tone_software(p, r.cassette_out_port,
                            tape::compute_half_period_delay(p, r.speed_value), k_generator_cycles);
    }
    tape::leave_transfer_mode(p);
}

}  // namespace setup
