// A check on the comparator's edges against the signal itself. The band-pass rings: after a
// held level (a recorder that stops on a high or low level, the end of a tone) its output
// swings back through zero although the signal does not, and that crossing would make a
// half-wave the receiver reads as a start bit. So an edge counts only where the signal, with
// nothing but DC and hum taken off by a first-order high-pass (which cannot ring: its step
// response decays without crossing zero), changes sign too, within a little more than half a
// 2400 Hz half-wave of the edge.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc/detail/front_end/course.h"
#include "pc/detail/front_end/work_buffer.h"

namespace pc::detail::front_end {

class CrossingCheck {
public:
    static constexpr double k_corner_hz = 400.0;  // 50 Hz hum: -18 dB

    void reset(std::uint32_t rate_hz);
    // Takes the next samples (processing rate, the band-pass's input).
    void push(std::span<const float> x);
    // Whether the signal changes sign near `fine` (1/65536 sample, processing rate). Edges
    // are asked about in time order, and never before the samples kept.
    bool crosses_near(std::int64_t fine) const;
    // Writes the part's course (see course.h): the edges asked about lie within the last
    // samples that it keeps at least, so only their signs go in.
    void write_course(Course& c) const;

private:
    float a_ = 0.0f;
    float x_prev_ = 0.0f, y_prev_ = 0.0f;
    bool primed_ = false;
    std::int64_t reach_ = 0;  // fine
    std::int64_t base_ = 0;   // index of signs_[0]
    std::vector<std::uint8_t> signs_;
    WorkBuffer<std::vector<float>> d_;
};

}  // namespace pc::detail::front_end
