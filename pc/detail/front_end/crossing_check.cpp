#include "pc/detail/front_end/crossing_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pc::detail::front_end {

namespace {
constexpr double k_reach = 0.6;       // of a 2400 Hz half-wave, at least two samples
constexpr std::size_t k_kept = 4096;  // samples; edges are dated well within this
constexpr std::size_t k_dropped_at_once = 1024;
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
    if (signs_.size() > k_kept + k_dropped_at_once) {
        const std::size_t drop = signs_.size() - k_kept;
        signs_.erase(signs_.begin(), signs_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += static_cast<std::int64_t>(drop);
    }
    const std::size_t base = signs_.size();
    signs_.resize(base + x.size());
    std::uint8_t* out = signs_.data() + base;
    // y[i] = a y[i - 1] + d[i] with d[i] = a (x[i] - x[i - 1]) worked out first, then four
    // samples per step of the recursion, so that its chain is one multiply-add per four.
    const std::size_t n = x.size();
    d_.resize(n);
    d_[0] = a_ * (x[0] - x_prev_);
    for (std::size_t i = 1; i < n; ++i) d_[i] = a_ * (x[i] - x[i - 1]);
    const float a = a_, a2 = a * a, a3 = a2 * a, a4 = a2 * a2;
    float y = y_prev_;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const float e1 = a * d_[i] + d_[i + 1];
        const float e2 = a * e1 + d_[i + 2];
        const float e3 = a * e2 + d_[i + 3];
        out[i] = a * y + d_[i] < 0.0f;
        out[i + 1] = a2 * y + e1 < 0.0f;
        out[i + 2] = a3 * y + e2 < 0.0f;
        y = a4 * y + e3;
        out[i + 3] = y < 0.0f;
    }
    for (; i < n; ++i) {
        y = a * y + d_[i];
        out[i] = y < 0.0f;
    }
    y_prev_ = y;
    x_prev_ = x[n - 1];
}

bool CrossingCheck::crosses_near(std::int64_t fine) const {
    const std::int64_t end = base_ + static_cast<std::int64_t>(signs_.size());
    const std::int64_t from = std::clamp((fine - reach_) >> 16, base_, end);
    const std::int64_t to = std::clamp(((fine + reach_) >> 16) + 1, base_, end - 1);
    if (to <= from) return false;
    const auto first = static_cast<std::size_t>(from - base_);
    const auto pairs = static_cast<std::size_t>(to - from);
    if (pairs <= 8 && first + 9 <= signs_.size()) {
        // The reach is a few samples: the signs of the pairs at once, eight bytes against the
        // eight after them (byte i the sample first + i), without a branch per sample.
        std::uint64_t a, b;
        std::memcpy(&a, signs_.data() + first, sizeof a);
        std::memcpy(&b, signs_.data() + first + 1, sizeof b);
        const std::uint64_t used =
            pairs == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * pairs)) - 1;
        return ((a ^ b) & used) != 0;
    }
    for (std::size_t i = first; i < first + pairs; ++i)
        if (signs_[i] != signs_[i + 1]) return true;
    return false;
}

// The high-pass's coefficient and values, the reach, and the signs of the last k_kept
// samples: it keeps at least those (all it has, before), and the edges asked about lie well
// within them, so the older signs that it may hold as well stay out, as does the work buffer.
void CrossingCheck::write_course(Course& c) const {
    c.add(a_);
    c.add(reach_);
    c.add(primed_);
    c.add(x_prev_);
    c.add(y_prev_);
    const std::size_t kept = std::min(signs_.size(), k_kept);
    c.add_flags(std::span<const std::uint8_t>(signs_).last(kept));
}

}  // namespace pc::detail::front_end
