// Clicks before the band-pass: a scratch, a static discharge or a digitiser's glitch puts a few
// samples (up to 70 us) at full scale, often of the sign opposite to the half-wave they sit in.
// The band-pass turns such a spike into a half-wave of its own, and the receiver, which counts
// every edge, loses the byte.
//
// A run of at most 70 us of samples beyond 1.4 times the recent envelope (the peak of the
// cleaned signal over the last two steps, about 20 ms) is a click: it is replaced by the
// sample before it, so the half-wave goes on as it was. A longer run is the signal growing
// louder and stays. Only a step whose peak lies beyond the limit is looked at sample by sample;
// the test of a step is one vectorised maximum. At rates under 16 kHz a sample lasts longer
// than a click: the limiter is off.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pc::detail::front_end {

class ClickLimiter {
public:
    static constexpr double k_click_s = 70e-6;
    static constexpr float k_headroom = 1.4f;  // times the recent envelope

    void reset(std::uint32_t rate_hz);
    // Takes the next step of samples when it holds no click (one vectorised pass); false:
    // it may hold one, and goes to process().
    bool passes(std::span<const float> x);
    // Takes the next step of samples, its clicks repaired in place.
    void process(std::span<float> x);

private:
    float limit() const { return k_headroom * std::max(peaks_[0], peaks_[1]); }
    void record(std::span<const float> x, float peak);

    std::size_t max_run_ = 0;  // samples; 0: off
    float peaks_[2] = {0.0f, 0.0f};  // of the last two steps, cleaned
    float last_ = 0.0f;              // the last sample of the step before
    std::size_t run_ = 0;            // of samples beyond the limit at the end of the step before
};

}  // namespace pc::detail::front_end
