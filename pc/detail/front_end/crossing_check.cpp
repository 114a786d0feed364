#include "pc/detail/front_end/crossing_check.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc::detail::front_end {

namespace {
constexpr double k_reach = 0.6;       // of a 2400 Hz half-wave, at least two samples
constexpr std::size_t k_kept = 4096;  // samples; edges are dated well within this
}  // namespace

void CrossingCheck::reset(std::uint32_t rate_hz) {
    const double dt = 1.0 / rate_hz;
    const double rc = 1.0 / (2.0 * std::numbers::pi * k_corner_hz);
    a_ = static_cast<float>(rc / (rc + dt));
    reach_ = static_cast<std::int64_t>(std::max(2.0, k_reach * rate_hz / 4800.0) * 65536.0);
    primed_ = false;
    x_prev_ = y_prev_ = 0.0f;
    base_ = 0;
    signs_.clear();
}

void CrossingCheck::push(std::span<const float> x) {
    if (x.empty()) return;
    if (!primed_) {
        x_prev_ = x[0];
        primed_ = true;
    }
    if (signs_.size() > 2 * k_kept) {
        const std::size_t drop = signs_.size() - k_kept;
        signs_.erase(signs_.begin(), signs_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += static_cast<std::int64_t>(drop);
    }
    float y = y_prev_, prev = x_prev_;
    for (const float v : x) {
        y = a_ * (y + v - prev);
        prev = v;
        signs_.push_back(y < 0.0f ? 1 : 0);
    }
    y_prev_ = y;
    x_prev_ = prev;
}

bool CrossingCheck::crosses_near(std::int64_t fine) const {
    const std::int64_t end = base_ + static_cast<std::int64_t>(signs_.size());
    const std::int64_t from = std::clamp((fine - reach_) >> 16, base_, end);
    const std::int64_t to = std::clamp(((fine + reach_) >> 16) + 1, base_, end - 1);
    for (std::int64_t i = from; i < to; ++i)
        if (signs_[static_cast<std::size_t>(i - base_)] !=
            signs_[static_cast<std::size_t>(i + 1 - base_)])
            return true;
    return false;
}

}  // namespace pc::detail::front_end
