#include "pc/detail/speed_servo.h"

#include <algorithm>
#include <cmath>

namespace pc::detail {

namespace {

constexpr double k_nominal_half_waves_per_s = 4800.0;  // 2400 Hz
constexpr double k_fine_per_frame = 65536.0;

}  // namespace

void SpeedServo::reset(std::uint32_t rate_hz, std::optional<double> percent) {
    follow_ = !percent;
    fixed_ = percent ? 1.0 + std::clamp(*percent, -50.0, 50.0) / 100.0 : 1.0;
    t_per_fine_ = k_nominal_half_waves_per_s / (rate_hz * k_fine_per_frame);
    r_ = 1.0;
    set_bounds();
    restart();
}

void SpeedServo::restart() {
    last_edge_.reset();
    kinds_ = {0, 0};
    filling_ = Group{};
    groups_filled_ = 0;
    next_group_ = 0;
}

double SpeedServo::factor() const {
    if (!follow_) return fixed_;
    return std::fabs(r_ - 1.0) < k_dead_band ? 1.0 : r_;
}

double SpeedServo::after_edge(std::uint64_t pos) {
    if (!follow_) return fixed_;
    if (!last_edge_ || pos < *last_edge_) {
        last_edge_ = pos;
        return factor();
    }
    const double half_wave = static_cast<double>(pos - *last_edge_) * t_per_fine_;
    last_edge_ = pos;
    lock(half_wave);
    track(half_wave);
    return factor();
}

// 1 for a short half-wave, 2 for a long one, 0 for neither; without branches, as the
// kinds in data follow no pattern a branch predictor could learn.
int SpeedServo::kind(double half_wave) const {
    const Bounds& b = bounds_;
    const int short_wave = (half_wave >= b.short_from) & (half_wave <= b.short_to);
    const int long_wave = (half_wave >= b.long_from) & (half_wave <= b.long_to);
    return short_wave | (long_wave << 1);
}

// The newest half-wave is the right-hand neighbour of the one before it, which is judged now.
void SpeedServo::track(double newest) {
    static constexpr double k_per_short[3] = {0.0, 1.0, 0.5};
    const int k = kind(newest);
    const int middle = kinds_[1];
    const double weight = k_gain * ((middle != 0) & (kinds_[0] == middle) & (k == middle));
    const double measured = before_ * k_per_short[middle];
    r_ = std::clamp(r_ + weight * (measured - r_), k_min, k_max);
    before_ = newest;
    kinds_ = {middle, k};
}

// The window is kept as four groups of 16 half-waves (least, greatest, sum), so that a
// half-wave costs three operations and a look at the window four.
void SpeedServo::lock(double half_wave) {
    Group& g = filling_;
    g.least = std::min(g.least, half_wave);
    g.greatest = std::max(g.greatest, half_wave);
    g.sum += half_wave;
    if (++g.count < k_lock_every) return;
    groups_[static_cast<std::size_t>(next_group_)] = g;
    next_group_ = (next_group_ + 1) % k_lock_groups;
    groups_filled_ = std::min(groups_filled_ + 1, k_lock_groups);
    g = Group{};
    if (groups_filled_ == k_lock_groups) look_at_window();
    set_bounds();
}

void SpeedServo::set_bounds() { bounds_ = {0.75 * r_, 1.3 * r_, 1.6 * r_, 2.5 * r_}; }

void SpeedServo::look_at_window() {
    Group w = groups_[0];
    for (std::size_t k = 1; k < groups_.size(); ++k) {
        w.least = std::min(w.least, groups_[k].least);
        w.greatest = std::max(w.greatest, groups_[k].greatest);
        w.sum += groups_[k].sum;
    }
    const double mean = w.sum / (k_lock_groups * k_lock_every);
    if (w.greatest < k_lock_spread * w.least && mean >= k_min && mean <= k_max) r_ = mean;
}

}  // namespace pc::detail
