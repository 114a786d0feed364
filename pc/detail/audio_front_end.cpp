#include "pc/detail/audio_front_end.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc::detail {

void AudioFrontEnd::reset(std::uint32_t rate_hz) {
    const double dt = 1.0 / rate_hz;
    const double rc = 1.0 / (2.0 * std::numbers::pi * k_coupling_hz);
    coupling_ = static_cast<float>(rc / (rc + dt));
    chunk_release_ = static_cast<float>(std::exp(-dt * k_chunk / k_peak_release_s));
    primed_ = false;
    x_prev_ = y_prev_ = peak_ = 0.0f;
    filtered_.clear();
    hysteresis_.clear();
    before_valid_ = false;
}

void AudioFrontEnd::process(std::span<const float> in, std::uint64_t first_frame,
                            std::vector<std::uint64_t>& edges) {
    if (in.empty()) return;
    block_first_ = first_frame;
    before_block_ = y_prev_;
    before_valid_ = primed_;
    const std::size_t n = in.size();
    filtered_.resize(n);
    hysteresis_.resize((n + k_chunk - 1) / k_chunk);
    if (!primed_) {
        x_prev_ = in[0];  // the capacitor charges to the first level at once: no thump
        primed_ = true;
    }
    // y[i] = a * (y[i-1] + x[i] - x[i-1]), written as y[i] = a * y[i-1] + d[i] with the
    // input differences d worked out first, and unrolled four samples at a time so that the
    // loop-carried chain is one multiply-add per four samples.
    const float a = coupling_, a2 = a * a, a3 = a2 * a, a4 = a2 * a2;
    float* y = filtered_.data();
    y[0] = a * (in[0] - x_prev_);
    for (std::size_t i = 1; i < n; ++i) y[i] = a * (in[i] - in[i - 1]);
    float acc = y_prev_;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const float d0 = y[i], d1 = y[i + 1], d2 = y[i + 2], d3 = y[i + 3];
        const float e1 = a * d0 + d1;
        const float e2 = a * e1 + d2;
        const float e3 = a * e2 + d3;
        y[i] = a * acc + d0;
        y[i + 1] = a2 * acc + e1;
        y[i + 2] = a3 * acc + e2;
        acc = a4 * acc + e3;
        y[i + 3] = acc;
    }
    for (; i < n; ++i) {
        acc = a * acc + y[i];
        y[i] = acc;
    }
    // The peak follower works per chunk; the hysteresis is constant within one.
    float peak = peak_;
    for (std::size_t c = 0, first = 0; first < n; ++c, first += k_chunk) {
        const std::size_t end = std::min(n, first + k_chunk);
        float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::size_t j = first;
        for (; j + 4 <= end; j += 4)
            for (std::size_t k = 0; k < 4; ++k) lanes[k] = std::max(lanes[k], std::fabs(y[j + k]));
        for (; j < end; ++j) lanes[0] = std::max(lanes[0], std::fabs(y[j]));
        const float chunk_peak =
            std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
        peak = std::max(peak * chunk_release_, chunk_peak);
        hysteresis_[c] = std::max(k_hysteresis_floor, peak * k_hysteresis_fraction);
    }
    x_prev_ = in[n - 1];
    y_prev_ = y[n - 1];
    peak_ = peak;
    compare(0, edges);
}

void AudioFrontEnd::rerun(std::uint64_t from_frame, bool state, std::vector<std::uint64_t>& edges) {
    state_ = state;
    if (filtered_.empty()) return;
    const std::uint64_t from = std::max(from_frame, block_first_) - block_first_;
    if (from >= filtered_.size()) {
        return;
    }
    compare(static_cast<std::size_t>(from), edges);
}

void AudioFrontEnd::compare(std::size_t from, std::vector<std::uint64_t>& edges) {
    bool state = state_;
    const float* y = filtered_.data();
    const std::size_t n = filtered_.size();
    std::size_t i = from;
    while (i < n) {
        // Within a chunk the thresholds are fixed: scan for the next crossing.
        const std::size_t end = std::min(n, (i / k_chunk + 1) * k_chunk);
        const float h = hysteresis_[i / k_chunk];
        const float threshold = state ? level_ - h : level_ + h;
        if (state) {
            while (i < end && y[i] >= threshold) ++i;
        } else {
            while (i < end && y[i] <= threshold) ++i;
        }
        if (i == end) continue;
        state = !state;
        // Where between the previous sample and this one the signal crossed the threshold.
        const std::uint64_t frame = block_first_ + i;
        const bool have_prev = i > 0 || before_valid_;
        const float prev = i > 0 ? y[i - 1] : before_block_;
        std::uint64_t pos = frame << k_frac_bits;
        if (have_prev && frame > 0 && prev != y[i]) {
            const float frac = std::clamp((threshold - prev) / (y[i] - prev), 0.0f, 1.0f);
            pos = ((frame - 1) << k_frac_bits) +
                  static_cast<std::uint64_t>(frac * static_cast<float>(k_frac_one));
        }
        edges.push_back(pos);
        ++i;
    }
    state_ = state;
}

bool AudioFrontEnd::settle_silent() {
    if (0.0f > level_ + k_hysteresis_floor) state_ = true;
    if (0.0f < level_ - k_hysteresis_floor) state_ = false;
    return state_;
}

}  // namespace pc::detail
