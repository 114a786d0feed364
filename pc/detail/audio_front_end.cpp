#include "pc/detail/audio_front_end.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc::detail {

void AudioFrontEnd::reset(std::uint32_t rate_hz) {
    const double dt = 1.0 / rate_hz;
    const double rc = 1.0 / (2.0 * std::numbers::pi * k_coupling_hz);
    coupling_ = static_cast<float>(rc / (rc + dt));
    release_ = static_cast<float>(std::exp(-dt / k_peak_release_s));
    primed_ = false;
    x_prev_ = y_prev_ = peak_ = 0.0f;
    filtered_.clear();
    hysteresis_.clear();
    before_valid_ = false;
}

void AudioFrontEnd::process(std::span<const float> in, std::uint64_t first_frame,
                            std::vector<std::uint64_t>& edges) {
    block_first_ = first_frame;
    before_block_ = y_prev_;
    before_valid_ = primed_;
    filtered_.resize(in.size());
    hysteresis_.resize(in.size());
    if (!primed_ && !in.empty()) {
        x_prev_ = in[0];  // the capacitor charges to the first level at once: no thump
        primed_ = true;
    }
    float x_prev = x_prev_, y = y_prev_, peak = peak_;
    const float a = coupling_, release = release_;
    for (std::size_t i = 0; i < in.size(); ++i) {
        y = a * (y + in[i] - x_prev);
        x_prev = in[i];
        peak = std::max(peak * release, std::fabs(y));
        filtered_[i] = y;
        hysteresis_[i] = std::max(k_hysteresis_floor, peak * k_hysteresis_fraction);
    }
    x_prev_ = x_prev;
    y_prev_ = y;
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
    const float level = level_;
    const std::size_t n = filtered_.size();
    for (std::size_t i = from; i < n; ++i) {
        const float y = filtered_[i];
        const float h = hysteresis_[i];
        const float threshold = state ? level - h : level + h;
        if (state ? y >= threshold : y <= threshold) continue;
        state = !state;
        // Where between the previous sample and this one the signal crossed the threshold.
        const std::uint64_t frame = block_first_ + i;
        const bool have_prev = i > 0 || before_valid_;
        const float prev = i > 0 ? filtered_[i - 1] : before_block_;
        std::uint64_t pos = frame << k_frac_bits;
        if (have_prev && frame > 0 && prev != y) {
            const float frac = std::clamp((threshold - prev) / (y - prev), 0.0f, 1.0f);
            pos = ((frame - 1) << k_frac_bits) +
                  static_cast<std::uint64_t>(frac * static_cast<float>(k_frac_one));
        }
        edges.push_back(pos);
    }
    state_ = state;
}

bool AudioFrontEnd::settle_silent() {
    if (0.0f > level_ + k_hysteresis_floor) state_ = true;
    if (0.0f < level_ - k_hysteresis_floor) state_ = false;
    return state_;
}

}  // namespace pc::detail
