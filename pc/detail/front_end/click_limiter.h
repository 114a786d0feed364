// Clicks before the band-pass: a scratch, a static discharge or a digitiser's glitch puts a few
// samples (up to 70 us) at full scale, often of the sign opposite to the half-wave they sit in.
// The band-pass turns such a spike into a half-wave of its own, and the receiver, which counts
// every edge, loses the byte.
//
// A run of at most 70 us of samples beyond 1.4 times the recent envelope (the peak of the
// cleaned signal over the last two steps, about 20 ms) is a click: it is replaced by the
// sample before it, so the half-wave goes on as it was. A longer run is the signal growing
// louder and stays. Only a step whose peak (or residual, below) lies beyond its limit is looked
// at sample by sample; the test of a step is one vectorised pass. At rates under 16 kHz a
// sample lasts longer than a click: the limiter is off.
//
// A click that passed a low-pass (a recorder's, or the digitiser's anti-alias filter) is no
// longer a spike: it is a smooth bump of some 250 us, lower than the signal's peaks, and a
// level test cannot tell it from the signal. Its shape gives it away: the signal is two tones,
// which the second-order predictor x[n] = c x[n-1] - x[n-2] (c for 1800 Hz) follows closely,
// and the bump is not. A residual beyond twice the step's usual one (the median of its
// sub-blocks' largest) and beyond a fifth of the envelope, alone (no other such residual
// within a 2400 Hz period: the edges of a square wave come in a row), is a click; its samples
// are filled in from the signal around them (the autoregressive model of order 16 fitted
// there, the fill that follows it best; a fill beyond the level limit is no fit and is
// dropped). The fill uses the samples of the step and the history before it; the limiter adds
// no delay. From 64 kHz on the predictor follows the bump too (it lasts many samples) and this
// test is off. A bump that meets a half-wave on its slope bends the slope without a residual
// that stands out from the tones; it moves that crossing and stays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/detail/front_end/course.h"
#include "pc/detail/front_end/work_buffer.h"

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
    // Writes the part's course (see course.h).
    void write_course(Course& c) const;

private:
    float limit() const { return k_headroom * std::max(peaks_[0], peaks_[1]); }
    float residual_limit() const;
    // The step is taken (and, with the bump test, is in work_ after the history).
    void record(std::span<const float> x, float peak);
    // The spikes beyond the envelope, held over.
    void hold_spikes(std::span<float> x);
    // Puts the step after the history in `work_`, the largest residual of each of its
    // sub-blocks into `sub_peaks_` and its peak into `level`; returns the largest residual.
    float load(std::span<const float> x, float& level);
    // The low-passed clicks, filled in from the signal around them.
    void fill_bumps(std::span<float> x);
    float residual_at(std::size_t i) const;  // of work_[i]

    std::size_t max_run_ = 0;  // samples; 0: off
    float peaks_[2] = {0.0f, 0.0f};  // of the last two steps, cleaned
    float last_ = 0.0f;              // the last sample of the step before
    std::size_t run_ = 0;            // of samples beyond the limit at the end of the step before

    // The bump test; off while `order_` is 0.
    int order_ = 0;
    float c_ = 0.0f;                    // the predictor's coefficient
    std::size_t before_ = 0, after_ = 0;  // samples filled before and after the bump's residual
    std::size_t max_span_ = 0;          // of a bump's residual, samples
    std::size_t period_ = 0;            // a 2400 Hz period, samples
    std::size_t context_ = 0;           // samples on either side that the model is fitted on
    float usual_ = 0.0f;                // the step before's usual residual
    std::int64_t since_flag_ = 0;       // samples since the last large residual ended
    WorkBuffer<std::vector<float>> sub_peaks_;
    // The history (the last `history_` samples, cleaned) followed by the step.
    std::size_t history_ = 0;
    std::vector<float> work_;
};

}  // namespace pc::detail::front_end
