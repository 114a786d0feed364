#include "pc/detail/front_end/fir.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "pc/detail/target_clones.h"

namespace pc::detail::front_end {

namespace {

constexpr int k_band_taps = 41;
constexpr double k_band_low_hz = 700.0;
constexpr double k_band_high_hz = 4000.0;
constexpr double k_band_high_max = 0.45;  // of the rate
constexpr double k_tilt_pivot_hz = 1200.0;

double hamming(int n, int length) {
    return 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / (length - 1));
}

double sinc_low_pass(double cutoff, double t) {  // cutoff as a fraction of the rate
    return t == 0.0 ? 2.0 * cutoff
                    : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
}

double band_high_hz(std::uint32_t rate_hz) {
    return std::min(k_band_high_hz, k_band_high_max * rate_hz);
}

}  // namespace

void CentredFir::design(std::vector<float> taps, int step) {
    half_ = static_cast<int>(taps.size() / 2);
    step_ = step;
    centre_and_pairs_.assign(1, taps[static_cast<std::size_t>(half_)]);
    pair_offsets_.clear();
    for (int k = 1; k <= half_; ++k) {
        const float t = taps[static_cast<std::size_t>(half_ + k)];
        if (t == 0.0f) continue;
        assert(step == 1 || k % 2 == 1);  // a 2:1 stage is a half-band filter
        centre_and_pairs_.push_back(t);
        pair_offsets_.push_back(k);
    }
    reset();
}

void CentredFir::reset() {
    primed_ = false;
    next_centre_ = 0;
    buf_first_ = 0;
    buf_.clear();
}

void CentredFir::write_course(Course& c) const {
    c.add(half_);
    c.add(step_);
    c.add_all<float>(centre_and_pairs_);
    c.add_all<int>(pair_offsets_);
    c.add(primed_);
    // The present: the inputs taken so far (the buffer ends with the last of them). The
    // buffer holds exactly what the outputs still to come need, from next_centre_ - half_ on;
    // the split halves and the pointers are work buffers.
    const std::int64_t present = primed_ ? buf_first_ + static_cast<std::int64_t>(buf_.size()) : 0;
    c.add_position(next_centre_, present);
    c.add_position(buf_first_, present);
    c.add_all<float>(buf_);
}

namespace {

// y[j] = c[0] centre[j] + sum over p of c[p + 1] (lo[p][j] + hi[p][j]), in this order for
// every j. `Lanes` outputs at a time stay in registers over all the taps: with 32 there are
// two (AVX-512), four (AVX2) or eight (SSE) independent sums in flight, so the chain of
// additions over the taps no longer sets the pace. Built three times, for plain x86-64, AVX2
// and AVX-512, chosen at load by the processor: the same operations in the same order per
// output, so the same values on each, whatever the number of lanes.
template <std::size_t Groups>
inline std::size_t fold_lanes(const float* centre, const float* c, const float* const* lo,
                              const float* const* hi, std::size_t pairs, std::size_t j,
                              std::size_t count, float* y) {
    constexpr std::size_t k_lanes = 8;
    for (; j + Groups * k_lanes <= count; j += Groups * k_lanes) {
        float acc[Groups][k_lanes];
#pragma GCC unroll 4
        for (std::size_t g = 0; g < Groups; ++g)
            for (std::size_t i = 0; i < k_lanes; ++i)
                acc[g][i] = c[0] * centre[j + g * k_lanes + i];
        for (std::size_t p = 0; p < pairs; ++p) {
            const float cp = c[p + 1];
            const float* l = lo[p] + j;
            const float* h = hi[p] + j;
#pragma GCC unroll 4
            for (std::size_t g = 0; g < Groups; ++g)
                for (std::size_t i = 0; i < k_lanes; ++i)
                    acc[g][i] += cp * (l[g * k_lanes + i] + h[g * k_lanes + i]);
        }
#pragma GCC unroll 4
        for (std::size_t g = 0; g < Groups; ++g)
            for (std::size_t i = 0; i < k_lanes; ++i) y[j + g * k_lanes + i] = acc[g][i];
    }
    return j;
}

TOONWERK_TARGET_CLONES("avx512f", "avx2", "default")
void fold(const float* centre, const float* c, const float* const* lo, const float* const* hi,
          std::size_t pairs, std::size_t count, float* y) {
    std::size_t j = fold_lanes<4>(centre, c, lo, hi, pairs, 0, count, y);
    j = fold_lanes<1>(centre, c, lo, hi, pairs, j, count, y);
    for (; j < count; ++j) {
        float acc = c[0] * centre[j];
        for (std::size_t p = 0; p < pairs; ++p) acc += c[p + 1] * (lo[p][j] + hi[p][j]);
        y[j] = acc;
    }
}

}  // namespace

void CentredFir::apply(const float* x, std::size_t count, float* y) const {
    const std::size_t pairs = pair_offsets_.size();
    std::vector<const float*> lo(pairs), hi(pairs);
    for (std::size_t p = 0; p < pairs; ++p) {
        lo[p] = x - pair_offsets_[p];
        hi[p] = x + pair_offsets_[p];
    }
    fold(x, centre_and_pairs_.data(), lo.data(), hi.data(), pairs, count, y);
}

void CentredFir::push(std::span<const float> in, std::vector<float>& out) {
    if (in.empty()) return;
    if (!primed_) {
        buf_.assign(static_cast<std::size_t>(half_), in[0]);
        buf_first_ = -half_;
        primed_ = true;
    }
    buf_.insert(buf_.end(), in.begin(), in.end());
    const std::int64_t buf_end = buf_first_ + static_cast<std::int64_t>(buf_.size());
    // Outputs whose last input (centre + half) is in the buffer.
    const std::int64_t last_centre = buf_end - 1 - half_;
    if (last_centre >= next_centre_) {
        const auto count = static_cast<std::size_t>((last_centre - next_centre_) / step_ + 1);
        const std::size_t base = out.size();
        out.resize(base + count);
        float* y = out.data() + base;
        const float* x = buf_.data() + (next_centre_ - buf_first_);
        const std::size_t pairs = pair_offsets_.size();
        lo_.resize(pairs);
        hi_.resize(pairs);
        if (step_ == 1) {
            for (std::size_t p = 0; p < pairs; ++p) {
                lo_[p] = x - pair_offsets_[p];
                hi_[p] = x + pair_offsets_[p];
            }
            fold(x, centre_and_pairs_.data(), lo_.data(), hi_.data(), pairs, count, y);
        } else {
            // A half-band stage: besides the centre only odd offsets k = 2m + 1 have taps, so
            // the centres are the even inputs and every pair takes two odd ones, at
            // odd[j - m - 1] and odd[j + m]: split the inputs once, then fold contiguously.
            // The odd inputs from x[-half] (odd[-(half + 1) / 2]) to x[2 count - 2 + half].
            const auto half = static_cast<std::size_t>(half_);
            even_.resize(count);
            odd_.resize(count + half);
            for (std::size_t j = 0; j < count; ++j) even_[j] = x[2 * j];
            const float* first_odd = x - half_;
            for (std::size_t j = 0; j < odd_.size(); ++j) odd_[j] = first_odd[2 * j];
            const float* odd = odd_.data() + (half + 1) / 2;  // odd[j] = x[2j + 1]
            for (std::size_t p = 0; p < pairs; ++p) {
                const auto m = static_cast<std::ptrdiff_t>(pair_offsets_[p] / 2);
                lo_[p] = odd - m - 1;
                hi_[p] = odd + m;
            }
            fold(even_.data(), centre_and_pairs_.data(), lo_.data(), hi_.data(), pairs, count, y);
        }
        next_centre_ += static_cast<std::int64_t>(count) * step_;
    }
    // Keep what the next output still needs.
    const std::int64_t keep_from = next_centre_ - half_;
    const auto drop = static_cast<std::size_t>(std::clamp<std::int64_t>(
        keep_from - buf_first_, 0, static_cast<std::int64_t>(buf_.size())));
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
    buf_first_ += static_cast<std::int64_t>(drop);
}

std::vector<float> half_band_taps(std::uint32_t input_rate_hz) {
    if (3600.0 < 0.08 * input_rate_hz)
        return {-0.03789f, 0.0f, 0.28707f, 0.5f, 0.28707f, 0.0f, -0.03789f};
    return {-0.00801f, 0.0f, 0.02861f,  0.0f, -0.08085f, 0.0f, 0.30907f, 0.5f,
            0.30907f,  0.0f, -0.08085f, 0.0f, 0.02861f,  0.0f, -0.00801f};
}

std::vector<float> band_pass_taps(std::uint32_t rate_hz) {
    const int half = k_band_taps / 2;
    const double lo = k_band_low_hz / rate_hz;
    const double hi = band_high_hz(rate_hz) / rate_hz;
    std::vector<double> h(k_band_taps);
    double sum = 0.0, window_sum = 0.0;
    for (int n = 0; n < k_band_taps; ++n) {
        const double t = n - half;
        h[static_cast<std::size_t>(n)] =
            (sinc_low_pass(hi, t) - sinc_low_pass(lo, t)) * hamming(n, k_band_taps);
        sum += h[static_cast<std::size_t>(n)];
        window_sum += hamming(n, k_band_taps);
    }
    // No DC at all passes: a held level must not tip the comparator.
    std::vector<float> taps(k_band_taps);
    for (int n = 0; n < k_band_taps; ++n)
        taps[static_cast<std::size_t>(n)] = static_cast<float>(
            h[static_cast<std::size_t>(n)] - sum * hamming(n, k_band_taps) / window_sum);
    return taps;
}

std::vector<float> tilt_taps(std::uint32_t rate_hz) {
    // The wanted response on a fine grid of frequencies, then the inverse cosine transform.
    const int half = k_band_taps / 2;
    const std::vector<float> band = band_pass_taps(rate_hz);
    constexpr int k_grid = 512;
    std::vector<double> coeff(static_cast<std::size_t>(half + 1), 0.0);
    // Each cosine serves the response and the transform alike: worked out once.
    std::vector<double> cosines(static_cast<std::size_t>(half + 1));
    for (int g = 0; g <= k_grid; ++g) {
        const double f = 0.5 * g / k_grid;  // fraction of the rate
        for (int k = 0; k <= half; ++k)
            cosines[static_cast<std::size_t>(k)] = std::cos(2.0 * std::numbers::pi * f * k);
        double response = band[static_cast<std::size_t>(half)];
        for (int k = 1; k <= half; ++k)
            response += 2.0 * band[static_cast<std::size_t>(half + k)] *
                        cosines[static_cast<std::size_t>(k)];
        const double wanted = response * (f * rate_hz - k_tilt_pivot_hz) / k_tilt_pivot_hz;
        const double weight = (g == 0 || g == k_grid) ? 0.5 : 1.0;
        for (int k = 0; k <= half; ++k)
            coeff[static_cast<std::size_t>(k)] +=
                weight * wanted * cosines[static_cast<std::size_t>(k)] / k_grid;
    }
    std::vector<float> taps(k_band_taps);
    for (int n = 0; n < k_band_taps; ++n) {
        const int k = std::abs(n - half);
        taps[static_cast<std::size_t>(n)] =
            static_cast<float>(coeff[static_cast<std::size_t>(k)] * hamming(n, k_band_taps));
    }
    return taps;
}

}  // namespace pc::detail::front_end
