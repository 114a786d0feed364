// The head's speed from edge to edge, in fine units (1/65536 frame) a second: the speed
// servo's factor (or the speed control's) at the recording's rate. It sees every edge the
// front end decides once, in order, wherever the decoding runs, so it travels with it.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "pc/detail/speed_servo.h"

namespace pc::detail {

struct HeadSpeed {
    SpeedServo servo;
    std::optional<double> setting;  // percent; none: the servo follows the tape
    bool live = false;
    std::uint64_t fine_rate = 0;  // the recording's rate in fine units
    double last_factor = 0.0;     // of of()
    double last_given = 0.0;      // what of() was last given
    std::uint64_t last_speed = 0;

    // A new tape.
    void reset(std::uint32_t rate_hz, std::uint64_t fine_per_frame, std::optional<double> percent,
               bool live_input) {
        setting = percent;
        live = live_input;
        fine_rate = rate_hz * fine_per_frame;
        servo.reset(rate_hz, percent);
        last_factor = 0.0;
    }

    // The head's speed at a factor of the recording's rate. The servo's factor goes in steps
    // of 1/2048 (0.05 %, a fifth of a microsecond on a 1200 Hz half-wave), so that it changes
    // seldom and the last speed and its divider can be kept. A live input cannot be played
    // slower than it arrives (the samples would pile up until the sound server drops them);
    // faster it can, the virtual clock then waits for the samples.
    std::uint64_t of(double factor) {
        // The servo gives the same factor edge after edge (1 on a clean tape): no rounding.
        if (factor == last_given && last_factor != 0.0) return last_speed;
        last_given = factor;
        if (live) factor = std::max(factor, 1.0);
        if (!setting) factor = std::round(factor * 2048.0) / 2048.0;
        if (factor != last_factor) {
            last_factor = factor;
            last_speed = static_cast<std::uint64_t>(
                std::llround(static_cast<double>(fine_rate) * factor));
        }
        return last_speed;
    }
    // The speed from the edge at fine position `pos` on.
    std::uint64_t after_edge(std::uint64_t pos) { return of(servo.after_edge(pos)); }
    std::uint64_t now() { return of(servo.factor()); }
};

}  // namespace pc::detail
