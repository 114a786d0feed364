#include "pc/detail/front_end/click_limiter.h"

#include <algorithm>
#include <cmath>

namespace pc::detail::front_end {

namespace {

float peak_of(std::span<const float> x) {
    float p = 0.0f;
    for (const float v : x) p = std::max(p, std::fabs(v));
    return p;
}

}  // namespace

void ClickLimiter::reset(std::uint32_t rate_hz) {
    max_run_ = rate_hz < 16'000 ? 0 : static_cast<std::size_t>(k_click_s * rate_hz);
    peaks_[0] = peaks_[1] = 0.0f;
    last_ = 0.0f;
    run_ = 0;
}

void ClickLimiter::record(std::span<const float> x, float peak) {
    if (x.empty()) return;
    last_ = x.back();
    peaks_[0] = peaks_[1];
    peaks_[1] = peak;
}

bool ClickLimiter::passes(std::span<const float> x) {
    if (max_run_ == 0) return true;
    const float p = peak_of(x);
    if (p > limit()) return false;
    run_ = 0;
    record(x, p);
    return true;
}

void ClickLimiter::process(std::span<float> x) {
    if (max_run_ == 0 || x.empty()) return;
    const float top = limit();
    if (peak_of(x) > top) {
        float hold = last_;
        for (std::size_t i = 0; i < x.size();) {
            if (std::fabs(x[i]) <= top) {
                hold = x[i++];
                run_ = 0;
                continue;
            }
            std::size_t j = i;
            while (j < x.size() && std::fabs(x[j]) > top) ++j;
            run_ += j - i;
            if (run_ <= max_run_) std::fill(x.begin() + static_cast<std::ptrdiff_t>(i),
                                            x.begin() + static_cast<std::ptrdiff_t>(j), hold);
            i = j;
        }
    } else {
        run_ = 0;
    }
    record(x, peak_of(x));
}

}  // namespace pc::detail::front_end
