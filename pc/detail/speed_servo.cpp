#include "pc/detail/speed_servo.h"

#include <algorithm>
#include <cmath>

namespace pc::detail {

namespace {

constexpr double k_nominal_half_waves_per_s = 4800.0;  // 2400 Hz
constexpr double k_fine_per_frame = 65536.0;
constexpr double k_tracking_weight = 1.0 / (1.0 - SpeedServo::k_forget);  // in steady state

}  // namespace

void SpeedServo::reset(std::uint32_t rate_hz, std::optional<double> percent) {
    follow_ = !percent;
    fixed_ = percent ? 1.0 + std::clamp(*percent, -50.0, 50.0) / 100.0 : 1.0;
    t_per_fine_ = k_nominal_half_waves_per_s / (rate_hz * k_fine_per_frame);
    set_tracking(1.0, 0.0);  // nothing to follow before the first leader
    restart();
}

void SpeedServo::restart() {
    last_edge_.reset();
    kinds_ = {0, 0};
    filling_ = Group{};
    groups_filled_ = 0;
    next_group_ = 0;
}

// r as if the recent half-waves had all been at r; the tracking stays within `range` of it.
void SpeedServo::set_tracking(double r, double range) {
    r_ = r;
    lowest_ = std::max(k_min, r * (1.0 - range));
    highest_ = std::min(k_max, r * (1.0 + range));
    count_ = k_tracking_weight;
    time_ = r * count_;
    set_bounds();
}

void SpeedServo::set_bounds() { bounds_ = {0.5 * r_, 1.5 * r_, 2.9 * r_}; }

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
    track(half_wave);
    lock(half_wave);
    return factor();
}

// 1 for a short half-wave, 2 for a long one (its count in T), 0 for neither; without
// branches, as the kinds in data follow no pattern a branch predictor could learn.
int SpeedServo::kind(double half_wave) const {
    const Bounds& b = bounds_;
    const int short_wave = (half_wave >= b.short_from) & (half_wave < b.long_from);
    const int long_wave = (half_wave >= b.long_from) & (half_wave <= b.long_to);
    return short_wave | (long_wave << 1);
}

// The newest half-wave decides whether the one before it counts: only a half-wave between
// two of a kind does, so that hiss, whose crossings now and then fall into a kind, hardly
// ever counts.
void SpeedServo::track(double newest) {
    const int k = kind(newest);
    const int count = (kinds_[0] != 0) & (k != 0) ? kinds_[1] : 0;
    const double forget = count != 0 ? k_forget : 1.0;
    time_ = forget * time_ + (count != 0 ? before_ : 0.0);
    count_ = forget * count_ + count;
    before_ = newest;
    kinds_ = {kinds_[1], k};
    r_ = std::clamp(time_ / count_, lowest_, highest_);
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

void SpeedServo::look_at_window() {
    Group w = groups_[0];
    for (std::size_t k = 1; k < groups_.size(); ++k) {
        w.least = std::min(w.least, groups_[k].least);
        w.greatest = std::max(w.greatest, groups_[k].greatest);
        w.sum += groups_[k].sum;
    }
    const double mean = w.sum / (k_lock_groups * k_lock_every);
    if (w.greatest < k_lock_spread * w.least && mean >= k_min && mean <= k_max)
        set_tracking(mean, k_track_range);
}

}  // namespace pc::detail
