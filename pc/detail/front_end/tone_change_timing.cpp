#include "pc/detail/front_end/tone_change_timing.h"

#include <algorithm>
#include <cmath>

namespace pc::detail::front_end {

namespace {
constexpr double k_weight = 0.01;     // running means, per half-wave
// The short half-wave's mean moves by the difference d times k_weight, truncated: exactly
// d / 100 in integers. (The double 0.01 exceeds 1/100 by 2e-19, and for |d| under 2^40 the
// product rounds by at most 2^-20: together far less than the 0.01 by which a d / 100 that is
// not whole misses the next whole number. A short half-wave's d is under 2^24.) In integers
// the step from one half-wave to the next is a few cycles shorter.
constexpr std::int64_t k_weight_divisor = 100;
constexpr int k_first = 100;          // half-waves averaged plainly before that
constexpr int k_min_inner = 32;       // short half-waves between short ones first
constexpr double k_max_shift = 0.35;  // of a 2400 Hz half-wave
constexpr double k_wait = 3.5;
constexpr int k_leader = 256;  // short half-waves in a row
// Mean deviation of the short half-waves, relative: the mend applies in full up to the first
// (a clean tape: under 0.01; white noise at 10 dB SNR: 0.027), not at all from the second
// (3 dB SNR: 0.051).
constexpr double k_scatter_full = 0.035, k_scatter_off = 0.045;
}  // namespace

void ToneChangeTiming::reset(std::uint32_t rate_hz) {
    t_fine_ = static_cast<std::int64_t>(65536.0 * rate_hz / 4800.0);
    short_fine_ = t_fine_;
    max_shift_ = static_cast<std::int64_t>(k_max_shift * static_cast<double>(t_fine_));
    shift_ = 0;
    mean_inner_ = mean_beside_ = spread_ = 0.0;
    count_inner_ = count_beside_ = 0;
    inner_run_ = 0;
    have_ = 0;
    before_ = Kind::none;
    last_out_ = -1;
}

ToneChangeTiming::Kind ToneChangeTiming::kind(std::int64_t length) const {
    // Against the short half-wave s: under s / 2 or from 3 s none, under 1.5 s short (in
    // integers, exactly as the fractions say).
    const std::int64_t s = short_fine_;
    if (2 * length < s || length >= 3 * s) return Kind::none;
    return 2 * length < 3 * s ? Kind::short_wave : Kind::long_wave;
}

std::int64_t ToneChangeTiming::frontier(std::int64_t decided) const {
    return have_ > 0 ? std::min(decided, e_[2] - max_shift_) : decided;
}

void ToneChangeTiming::take(std::span<const std::int64_t> in, std::vector<std::int64_t>& out) {
    for (const std::int64_t e : in) settle(e, out);
}

void ToneChangeTiming::advance(std::int64_t decided, bool final, std::vector<std::int64_t>& out) {
    if (have_ == 0) return;
    const auto wait = static_cast<std::int64_t>(k_wait * static_cast<double>(short_fine_));
    if (!final && decided - e_[2] < wait) return;
    // No half-wave of a tone follows: the waiting edge passes as it is, and the next one
    // starts afresh.
    const std::int64_t at = std::max(e_[2], last_out_ + 1);
    out.push_back(at);
    last_out_ = at;
    have_ = 0;
    before_ = Kind::none;
}

// `next` arrived: the waiting edge e[2] now has a half-wave on either side.
void ToneChangeTiming::settle(std::int64_t next, std::vector<std::int64_t>& out) {
    if (have_ > 0) {
        const Kind here = kind(e_[2] - e_[1] >= 0 && have_ > 1 ? e_[2] - e_[1] : -1);
        const Kind after = kind(next - e_[2]);
        // Learnt first, so that the first change of tone after a leader is already mended.
        if (have_ > 1) learn(before_, here, after, e_[2] - e_[1]);
        std::int64_t at = e_[2];
        if (have_ > 1 && here != Kind::none && after != Kind::none && here != after)
            at += here == Kind::long_wave ? shift_ : -shift_;
        at = std::max(at, last_out_ + 1);
        out.push_back(at);
        last_out_ = at;
        before_ = here;
    }
    // One by one: the two moved as a pair would be read back wider than they were written.
    e_[1] = e_[2];
    e_[2] = next;
    have_ = std::min(have_ + 1, 3);
}

void ToneChangeTiming::learn(Kind before, Kind here, Kind after, std::int64_t length) {
    if (here != Kind::short_wave) {
        inner_run_ = 0;
        return;
    }
    const auto l = static_cast<double>(length);
    short_fine_ += (length - short_fine_) / k_weight_divisor;
    auto update = [&](double& mean, int& count) {
        ++count;
        mean += (count < k_first ? 1.0 / count : k_weight) * (l - mean);
    };
    if (before == Kind::short_wave && after == Kind::short_wave) {
        update(mean_inner_, count_inner_);
        spread_ += k_weight * (std::abs(l - mean_inner_) - spread_);
        // A leader: what follows is a new recording, whose shift is learnt afresh.
        if (++inner_run_ == k_leader) count_beside_ = 0;
    } else {
        inner_run_ = 0;
    }
    if ((before == Kind::long_wave) != (after == Kind::long_wave) && before != Kind::none &&
        after != Kind::none)
        update(mean_beside_, count_beside_);
    if (count_inner_ < k_min_inner || count_beside_ == 0) return;
    // In heavy noise the half-waves scatter more than the shift, and a wrongly classed
    // neighbour would move an edge the wrong way: the mend fades out there (worked out
    // every few half-waves).
    if ((count_beside_ & 7) != 1 && count_beside_ >= k_first) return;
    const double scatter = spread_ / mean_inner_;
    const double weight =
        std::clamp((k_scatter_off - scatter) / (k_scatter_off - k_scatter_full), 0.0, 1.0);
    shift_ = std::clamp(static_cast<std::int64_t>(weight * (mean_beside_ - mean_inner_)),
                        std::int64_t{0}, max_shift_);
}

}  // namespace pc::detail::front_end
