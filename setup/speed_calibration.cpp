// The processing-speed value: its tolerance and its measurement against timer channel 2.
//
// The value is the number of polling passes of the half-period measurement that one
// 2400 Hz half-wave lasts. The timer method measures the 8253's own 2400 Hz square wave
// with the same polling pass, reading OUT2 (bit 5 of 61h or 62h) instead of the cassette
// input, so that the result counts the passes the reception thresholds count.

#include "frame/program.h"
#include "pc/platform.h"
#include "setup/setup.h"
#include "tape/signal.h"

namespace setup {

namespace {

constexpr std::uint16_t k_speed_min = 11;
constexpr std::uint16_t k_speed_max = 254;
constexpr std::uint16_t k_tolerance_min = 5;
constexpr std::uint16_t k_tolerance_max = 11;
constexpr std::uint16_t k_system_port = 0x61;  // bit 0 = channel 2 gate, bit 1 = speaker
constexpr std::uint8_t k_gate_and_speaker = 0x03;
constexpr std::uint16_t k_reference_divisor = 497;  // 2,400.8 Hz
constexpr std::uint16_t k_result_offset = 3;

bool in_speed_range(int v) { return v >= k_speed_min && v <= k_speed_max; }

}  // namespace

void set_tolerance(Program& p, std::uint16_t t) {
    p.setup.calibration_tolerance = t;
    p.setup.stability_lower = t;
    p.setup.stability_upper = t;
}

void apply_tolerance(Program& p) {
    std::uint16_t t = static_cast<std::uint16_t>(p.record.speed_value / 9);
    if (t < k_tolerance_min) t = k_tolerance_min;
    if (t > k_tolerance_max) t = k_tolerance_max;
    set_tolerance(p, t);
}

std::int16_t calibrate_with_timer(Program& p, std::uint16_t port, std::uint16_t samples) {
    auto& pc = p.pc;
    if (samples == 0) samples = 1;
    tape::clear_ctrl_flag(p);
    pc.port_out(k_system_port,
                static_cast<std::uint8_t>(pc.port_in(k_system_port) | k_gate_and_speaker));
    pc.port_out(p.record.pit_control_port, 0xb6);
    pc.port_out(p.record.pit_channel2_port, k_reference_divisor & 0xff);
    pc.port_out(p.record.pit_channel2_port, k_reference_divisor >> 8);

    const int tolerance = p.setup.calibration_tolerance;
    int previous_half = 0;
    int previous_period = 0;
    std::int16_t result = -1;
    bool aborted = false;
    std::uint32_t sum = 0;
    std::uint16_t remaining = samples;
    while (remaining > 0) {
        const int last = previous_period;
        if (tape::ctrl_pressed(p)) {
            tape::clear_ctrl_flag(p);
            aborted = true;
            break;
        }
        const int h = tape::measure_timer_half_period(p, port);
        // The abort test, the pair sum and the two compares that follow each measurement.
        pc.spend(pc::Work::calibration_step);
        const int period = previous_half + h;
        previous_half = h;
        previous_period = period;
        if (!(period - tolerance <= last && last < period + tolerance)) {
            sum = 0;  // a disturbed period: the whole average starts again
            remaining = samples;
            continue;
        }
        sum += static_cast<std::uint32_t>(h);
        --remaining;
    }
    if (!aborted) {
        std::uint32_t average = sum / samples;
        // Rounded half up: 2 x remainder >= samples (for an even count the same as
        // remainder >= samples div 2, and correct for an odd count such as 1).
        if (2 * (sum % samples) >= samples) ++average;
        result = static_cast<std::int16_t>(average + k_result_offset);
        if (in_speed_range(result)) tape::apply_speed_value(p, static_cast<std::uint16_t>(result));
    }
    pc.port_out(k_system_port,
                static_cast<std::uint8_t>(pc.port_in(k_system_port) & ~k_gate_and_speaker));
    return result;
}

void adjust_measured_speed(Program& p, std::int16_t& value) {
    if (value > 0) {
        if (value < 27)
            value = static_cast<std::int16_t>(value + 3);
        else if (value < 60)
            value = static_cast<std::int16_t>(value + 2);
        tape::apply_speed_value(p, static_cast<std::uint16_t>(value));
    }
}

}  // namespace setup
