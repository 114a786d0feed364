#include "pc/detail/front_end/click_limiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "pc/detail/front_end/peak.h"
#include "pc/detail/target_clones.h"

namespace pc::detail::front_end {

namespace {

constexpr std::uint32_t k_bump_rate_hz = 64'000;  // the bump test runs under this rate
constexpr int k_order = 16;                      // of the model that fills a bump in
constexpr double k_context_s = 2.7e-3;           // fitted on either side of a bump
constexpr double k_before_s = 62.5e-6;           // filled before a bump's first large residual
constexpr double k_after_s = 125e-6;             // and after its last (its tail)
constexpr double k_max_span_s = 120e-6;          // of the large residuals of one bump
constexpr float k_over_usual = 2.0f;             // a large residual: times the usual one
constexpr float k_over_envelope = 0.2f;          // and times the envelope
constexpr std::size_t k_sub_block = 64;          // samples; the usual residual is their median
constexpr std::size_t k_gap = 3;                 // samples of small residual that end a bump

// One pass over a step (x[-2] and x[-1] must exist): the largest |x[i]| into `level`, and for
// each block of `block` samples the largest |x[i] - c x[i-1] + x[i-2]| into `residuals`.
TOONWERK_TARGET_CLONES("avx512f", "avx2", "default")
void scan_step(const float* x, std::size_t n, float c, std::size_t block, float* residuals,
               float* level) {
    // The samples one and two before, indexed alike (x[i - 1] would wrap the index at i = 0).
    const float* before_1 = x - 1;
    const float* before_2 = x - 2;
    std::int32_t level_top = 0;
    for (std::size_t first = 0, b = 0; first < n; first += block, ++b) {
        const std::size_t end = std::min(n, first + block);
        std::int32_t top = 0;
        for (std::size_t i = first; i < end; ++i) {
            level_top = std::max(level_top, bits_of(std::fabs(x[i])));
            top = std::max(top, bits_of(std::fabs(x[i] - c * before_1[i] + before_2[i])));
        }
        residuals[b] = float_of(top);
    }
    *level = float_of(level_top);
}

// The autoregressive model (a[0] = 1) of the two segments together, by their autocorrelation
// (Levinson-Durbin); false if they hold no signal.
bool fit_model(std::span<const float> left, std::span<const float> right,
               std::array<double, k_order + 1>& a) {
    std::array<double, k_order + 1> r{};
    for (const auto seg : {left, right})
        for (int lag = 0; lag <= k_order; ++lag)
            for (std::size_t i = static_cast<std::size_t>(lag); i < seg.size(); ++i)
                r[lag] += static_cast<double>(seg[i]) * seg[i - static_cast<std::size_t>(lag)];
    if (!(r[0] > 0.0)) return false;
    r[0] *= 1.001;  // a little white noise keeps the model stable
    a.fill(0.0);
    a[0] = 1.0;
    double err = r[0];
    for (int i = 1; i <= k_order; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        const double k = -acc / err;
        std::array<double, k_order + 1> next = a;
        for (int j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
        next[i] = k;
        a = next;
        err *= 1.0 - k * k;
        if (!(err > 0.0)) return false;
    }
    return true;
}

// Solves m y = v in place (Gaussian elimination, partial pivoting); false if singular.
bool solve(std::vector<double>& m, std::vector<double>& v, std::size_t n) {
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(m[r * n + col]) > std::fabs(m[pivot * n + col])) pivot = r;
        if (!(std::fabs(m[pivot * n + col]) > 1e-18)) return false;
        if (pivot != col) {
            for (std::size_t k = 0; k < n; ++k) std::swap(m[col * n + k], m[pivot * n + k]);
            std::swap(v[col], v[pivot]);
        }
        for (std::size_t r = col + 1; r < n; ++r) {
            const double f = m[r * n + col] / m[col * n + col];
            for (std::size_t k = col; k < n; ++k) m[r * n + k] -= f * m[col * n + k];
            v[r] -= f * v[col];
        }
    }
    for (std::size_t r = n; r-- > 0;) {
        double acc = v[r];
        for (std::size_t k = r + 1; k < n; ++k) acc -= m[r * n + k] * v[k];
        v[r] = acc / m[r * n + r];
    }
    return true;
}

// Fills x[u0 .. u1] in so that the model's prediction error over every sample that depends on
// them is least (x[u0 - k_order ..] and what follows u1 up to x.size() are known). A fill
// beyond `bound` (a model that does not fit) leaves the samples as they were.
void fill_in(std::vector<float>& x, std::size_t u0, std::size_t u1, std::size_t context,
             float bound) {
    const std::size_t left = u0 - std::min(u0, context);
    const std::size_t right_end = std::min(x.size(), u1 + 1 + context);
    std::array<double, k_order + 1> a;
    if (!fit_model({x.data() + left, u0 - left}, {x.data() + u1 + 1, right_end - (u1 + 1)}, a))
        return;
    const std::size_t n = u1 - u0 + 1;
    std::vector<double> m(n * n, 0.0), v(n, 0.0), coef(n);
    const std::size_t last_row = std::min(x.size() - 1, u1 + k_order);
    for (std::size_t row = u0; row <= last_row; ++row) {
        std::fill(coef.begin(), coef.end(), 0.0);
        double known = 0.0;
        for (std::size_t k = 0; k <= k_order; ++k) {
            const std::size_t at = row - k;
            if (at >= u0 && at <= u1)
                coef[at - u0] += a[k];
            else
                known += a[k] * x[at];
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (coef[i] == 0.0) continue;
            v[i] -= coef[i] * known;
            for (std::size_t j = 0; j < n; ++j) m[i * n + j] += coef[i] * coef[j];
        }
    }
    if (!solve(m, v, n)) return;
    for (const double y : v)
        if (!(std::fabs(y) <= bound)) return;
    for (std::size_t i = 0; i < n; ++i) x[u0 + i] = static_cast<float>(v[i]);
}

}  // namespace

void ClickLimiter::reset(std::uint32_t rate_hz) {
    max_run_ = rate_hz < 16'000 ? 0 : static_cast<std::size_t>(k_click_s * rate_hz);
    peaks_[0] = peaks_[1] = 0.0f;
    last_ = 0.0f;
    run_ = 0;
    order_ = max_run_ > 0 && rate_hz < k_bump_rate_hz ? k_order : 0;
    const double rate = rate_hz;
    c_ = static_cast<float>(2.0 * std::cos(2.0 * std::numbers::pi * 1800.0 / rate));
    before_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(k_before_s * rate)));
    after_ = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(k_after_s * rate)));
    max_span_ = static_cast<std::size_t>(k_max_span_s * rate);
    period_ = rate_hz / 2400;
    context_ = static_cast<std::size_t>(k_context_s * rate);
    usual_ = 0.0f;
    since_flag_ = 1 << 20;
    history_ = context_ + k_order + before_ + 2;
    work_.assign(order_ > 0 ? history_ : 0, 0.0f);
}

void ClickLimiter::write_course(Course& c) const {
    c.add(static_cast<std::uint64_t>(max_run_));
    c.add(peaks_[0]);
    c.add(peaks_[1]);
    c.add(last_);
    // A run only ever grows or starts again, and is held over while it is at most max_run_
    // long: every longer run acts alike.
    c.add(static_cast<std::uint64_t>(std::min(run_, max_run_ + 1)));
    c.add(order_);
    c.add(c_);
    for (const std::size_t v : {before_, after_, max_span_, period_, context_, history_})
        c.add(static_cast<std::uint64_t>(v));
    c.add(usual_);
    // The distance to the last large residual only ever grows or is set anew, and is only
    // compared with a period: every distance of a period or more acts alike.
    c.add(std::min(since_flag_, static_cast<std::int64_t>(period_)));
    // The history (a step's samples follow it only while the step is taken); the sub-blocks'
    // largest residuals are worked out afresh for every step.
    const std::size_t held = std::min(history_, work_.size());
    c.add_all<float>({work_.data(), held});
}

float ClickLimiter::residual_limit() const {
    return std::max(k_over_usual * usual_, k_over_envelope * std::max(peaks_[0], peaks_[1]));
}

void ClickLimiter::record(std::span<const float> x, float peak) {
    if (x.empty()) return;
    last_ = x.back();
    peaks_[0] = peaks_[1];
    peaks_[1] = peak;
    if (order_ == 0) return;
    // The usual residual: the median of the sub-blocks' largest.
    std::nth_element(sub_peaks_.begin(), sub_peaks_.begin() + sub_peaks_.size() / 2,
                     sub_peaks_.end());
    usual_ = sub_peaks_[sub_peaks_.size() / 2];
    // The history: the last samples of the history and the step.
    std::copy(work_.end() - static_cast<std::ptrdiff_t>(history_), work_.end(), work_.begin());
    work_.resize(history_);
}

float ClickLimiter::load(std::span<const float> x, float& level) {
    work_.resize(history_);
    work_.insert(work_.end(), x.begin(), x.end());
    sub_peaks_.resize((x.size() + k_sub_block - 1) / k_sub_block);
    scan_step(work_.data() + history_, x.size(), c_, k_sub_block, sub_peaks_.data(), &level);
    return *std::max_element(sub_peaks_.begin(), sub_peaks_.end());
}

bool ClickLimiter::passes(std::span<const float> x) {
    if (max_run_ == 0 || x.empty()) return true;
    float p = 0.0f;
    if (order_ == 0) {
        p = peak_of(x);
        if (p > limit()) return false;
    } else {
        const float residual = load(x, p);
        const float lim = residual_limit();
        if (p > limit() || (residual > lim && lim > 0.0f)) return false;
        since_flag_ += static_cast<std::int64_t>(x.size());
    }
    run_ = 0;
    record(x, p);
    return true;
}

void ClickLimiter::process(std::span<float> x) {
    if (max_run_ == 0 || x.empty()) return;
    hold_spikes(x);
    float p = 0.0f;
    if (order_ == 0) {
        p = peak_of(x);
    } else {
        const float residual = load(x, p);
        const float lim = residual_limit();
        if (residual > lim && lim > 0.0f) {
            fill_bumps(x);
            p = peak_of(x);
        } else {
            since_flag_ += static_cast<std::int64_t>(x.size());
        }
    }
    record(x, p);
}

void ClickLimiter::hold_spikes(std::span<float> x) {
    const float top = limit();
    if (peak_of(x) <= top) {
        run_ = 0;
        return;
    }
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
        if (run_ <= max_run_)
            std::fill(x.begin() + static_cast<std::ptrdiff_t>(i),
                      x.begin() + static_cast<std::ptrdiff_t>(j), hold);
        i = j;
    }
}

float ClickLimiter::residual_at(std::size_t i) const {
    return std::fabs(work_[i] - c_ * work_[i - 1] + work_[i - 2]);
}

void ClickLimiter::fill_bumps(std::span<float> x) {
    // work_: the history, then the step (as load() left it).
    const std::size_t end = work_.size();
    const float lim = residual_limit();
    // Where the last large residual ended, in work_'s indices (before the step: negative).
    std::int64_t last_flag = static_cast<std::int64_t>(history_) - since_flag_;
    for (std::size_t i = history_; i < end;) {
        if (residual_at(i) <= lim) {
            ++i;
            continue;
        }
        // The large residuals of one event: none is more than k_gap samples from the next.
        std::size_t last = i;
        for (std::size_t m = i + 1; m < end && m <= i + max_span_ + k_gap; ++m) {
            if (residual_at(m) > lim)
                last = m;
            else if (m - last >= k_gap)
                break;
        }
        bool alone = static_cast<std::int64_t>(i) - last_flag >= static_cast<std::int64_t>(period_);
        for (std::size_t m = last + k_gap; alone && m < std::min(end, last + k_gap + period_); ++m)
            alone = residual_at(m) <= lim;
        last_flag = static_cast<std::int64_t>(last);
        if (last - i > max_span_ || !alone) {
            i = last + 1;
            continue;
        }
        const std::size_t u1 = std::min(end - 1, last + after_);
        fill_in(work_, i - before_, u1, context_, limit());
        last_flag = static_cast<std::int64_t>(u1 + 2);
        i = u1 + 3;
    }
    since_flag_ = static_cast<std::int64_t>(end) - last_flag;
    std::copy(work_.begin() + static_cast<std::ptrdiff_t>(history_), work_.end(), x.begin());
}

}  // namespace pc::detail::front_end
