#include "pc/detail/front_end/comparator.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc::detail::front_end {

namespace {
constexpr double k_window_half_waves = 3.0;  // of 2400 Hz
constexpr std::int64_t k_chunks_kept = 64;   // for the decisions' look at the level
}  // namespace

void Comparator::reset(std::uint32_t rate_hz) {
    release_ = static_cast<float>(std::exp(-double(k_chunk) / (rate_hz * k_release_s)));
    window_ = static_cast<std::int64_t>(std::ceil(k_window_half_waves * rate_hz / 4800.0));
    index_ = 0;
    prev_ = 0.0f;
    primed_ = false;
    envelope_ = 0.0f;
    half_wave_peak_ = 0.0f;
    anchor_ = -1;
    crossing_count_ = 0;
    pending_.clear();
    pending_.first = 0;
    datings_.count = 0;
    chunk_peak_.clear();
    chunk_mean_.clear();
    chunk_base_ = 0;
}

std::int64_t Comparator::frontier() const { return std::max(anchor_, index_ - window_ - 1) << 16; }

// The edge's position (fine). At a zero crossing, from the linear estimate between samples
// base and base + 1, refined by one Newton step on the cubic through samples base - 1 ..
// base + 2 (at low rates such as 8 and 11 kHz a straight line between two samples misplaces
// the crossing of a 2400 Hz half-wave; near a crossing, which is close to the wave's
// inflection, one step takes the error under 0.1 us). Else at the threshold crossing.
std::int64_t Comparator::date(const Datings& d, std::size_t i) {
    float t;
    const float before = d.before[i], after = d.after[i];
    if (d.mode[i] != Datings::threshold_crossing) {
        t = before / (before - after);
        if (d.mode[i] == Datings::refined_zero_crossing) {
            constexpr float k_third = 1.0f / 3.0f, k_sixth = 1.0f / 6.0f;
            const float y0 = d.y0[i], y1 = d.y1[i], y2 = d.y2[i], y3 = d.y3[i];
            const float c1 = -y0 * k_third - y1 * 0.5f + y2 - y3 * k_sixth;
            const float c2 = (y0 + y2) * 0.5f - y1;
            const float c3 = (y3 - y0) * k_sixth + (y1 - y2) * 0.5f;
            const float p = y1 + t * (c1 + t * (c2 + t * c3));
            const float dp = c1 + t * (2.0f * c2 + t * 3.0f * c3);
            if (dp != 0.0f) t = std::clamp(t - p / dp, 0.0f, 1.0f);
        }
    } else {
        t = before != after
                ? std::clamp((d.threshold[i] - before) / (after - before), 0.0f, 1.0f)
                : 1.0f;
    }
    return std::max<std::int64_t>((d.base[i] << 16) + static_cast<std::int64_t>(t * 65536.0f),
                                  0);
}

void Comparator::switch_at(std::int64_t i, float prev, float cur, float threshold,
                           std::vector<RawEdge>& out) {
    // Drop crossings that lie too far back to belong to this half-wave's end.
    std::size_t first = 0;
    while (first < crossing_count_ && crossings_[first] < i - window_) ++first;
    Datings& d = datings_;
    if (d.count == Datings::k_batch) date_edges(out);
    if (d.count == 0) d.first_slot = out.size();
    const std::size_t n = d.count++;
    d.threshold[n] = threshold;
    if (first < crossing_count_) {
        const std::size_t mid = first + (crossing_count_ - first - 1) / 2;
        const std::int64_t k = crossings_[mid];
        d.base[n] = k - 1;
        d.before[n] = crossing_values_[mid].before;
        d.after[n] = crossing_values_[mid].after;
        // The cubic needs samples k - 2 .. k + 1 to be at hand.
        const bool refined =
            k - 2 >= index_ - static_cast<std::int64_t>(pending_.first) &&
            k + 1 < index_ + static_cast<std::int64_t>(pending_.size() - pending_.first);
        d.mode[n] = refined ? Datings::refined_zero_crossing : Datings::zero_crossing;
        if (refined) {
            const float* y = pending_.data() + pending_.first + (k - index_);
            d.y0[n] = y[-2] - offset_;
            d.y1[n] = y[-1] - offset_;
            d.y2[n] = y[0] - offset_;
            d.y3[n] = y[1] - offset_;
        } else {
            d.y0[n] = d.y1[n] = d.y2[n] = d.y3[n] = 0.0f;
        }
    } else {  // no zero crossing in reach: date it at the threshold crossing
        d.base[n] = i - 1;
        d.before[n] = prev;
        d.after[n] = cur;
        d.mode[n] = Datings::threshold_crossing;
        d.y0[n] = d.y1[n] = d.y2[n] = d.y3[n] = 0.0f;
    }
    out.push_back({0, half_wave_peak_});
    state_ = !state_;
    half_wave_peak_ = 0.0f;
    anchor_ = i;
    crossing_count_ = 0;
}

void Comparator::date_edges(std::vector<RawEdge>& out) {
    const Datings& d = datings_;
    if (d.count == 0) return;  // (first_slot may be left from an output since emptied)
    RawEdge* edge = out.data() + d.first_slot;
    std::size_t i = 0;
#if defined(__SSE2__)
    // The same operations in the same order as date(), four lanes at a time, each way worked
    // out and the lane's own taken. A lane whose estimate is not within [0, 1] (no sample
    // gives one) is dated on its own.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 third = _mm_set1_ps(1.0f / 3.0f), sixth = _mm_set1_ps(1.0f / 6.0f);
    const __m128 two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f);
    const __m128 sign = _mm_set1_ps(-0.0f), scale = _mm_set1_ps(65536.0f);
    auto clamp01 = [&](__m128 v) {  // as std::clamp(v, 0, 1), not-a-number kept
        const __m128 low = _mm_cmplt_ps(v, zero), high = _mm_cmplt_ps(one, v);
        return _mm_or_ps(_mm_andnot_ps(_mm_or_ps(low, high), v), _mm_and_ps(high, one));
    };
    auto select = [](__m128 mask, __m128 yes, __m128 no) {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    };
    for (; i + 4 <= d.count; i += 4) {
        const __m128 b = _mm_loadu_ps(&d.before[i]), a = _mm_loadu_ps(&d.after[i]);
        const __m128i mode = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&d.mode[i]));
        const __m128 at_zero = _mm_castsi128_ps(
            _mm_cmpeq_epi32(mode, _mm_set1_epi32(Datings::zero_crossing)));
        const __m128 refined = _mm_castsi128_ps(
            _mm_cmpeq_epi32(mode, _mm_set1_epi32(Datings::refined_zero_crossing)));
        // At the zero crossing.
        const __m128 t0 = _mm_div_ps(b, _mm_sub_ps(b, a));
        const __m128 y0 = _mm_loadu_ps(&d.y0[i]), y1 = _mm_loadu_ps(&d.y1[i]);
        const __m128 y2 = _mm_loadu_ps(&d.y2[i]), y3 = _mm_loadu_ps(&d.y3[i]);
        const __m128 c1 = _mm_sub_ps(
            _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_xor_ps(y0, sign), third), _mm_mul_ps(y1, half)),
                       y2),
            _mm_mul_ps(y3, sixth));
        const __m128 c2 = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(y0, y2), half), y1);
        const __m128 c3 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(y3, y0), sixth),
                                     _mm_mul_ps(_mm_sub_ps(y1, y2), half));
        const __m128 p = _mm_add_ps(
            y1, _mm_mul_ps(t0, _mm_add_ps(c1, _mm_mul_ps(t0, _mm_add_ps(c2, _mm_mul_ps(t0, c3))))));
        const __m128 dp = _mm_add_ps(
            c1, _mm_mul_ps(t0, _mm_add_ps(_mm_mul_ps(two, c2),
                                          _mm_mul_ps(_mm_mul_ps(t0, three), c3))));
        const __m128 stepped = clamp01(_mm_sub_ps(t0, _mm_div_ps(p, dp)));
        const __m128 t_zero =
            select(_mm_and_ps(refined, _mm_cmpneq_ps(dp, zero)), stepped, t0);
        // At the threshold crossing.
        const __m128 th = _mm_loadu_ps(&d.threshold[i]);
        const __m128 t_threshold = select(
            _mm_cmpneq_ps(b, a), clamp01(_mm_div_ps(_mm_sub_ps(th, b), _mm_sub_ps(a, b))), one);
        const __m128 t = select(_mm_or_ps(at_zero, refined), t_zero, t_threshold);
        const int in_range = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmple_ps(t, one)));
        alignas(16) std::int32_t frac[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(frac), _mm_cvttps_epi32(_mm_mul_ps(t, scale)));
        for (std::size_t l = 0; l < 4; ++l)
            edge[i + l].fine = (in_range >> l) & 1
                                   ? std::max<std::int64_t>((d.base[i + l] << 16) + frac[l], 0)
                                   : date(d, i + l);
    }
#endif
    for (; i < d.count; ++i) edge[i].fine = date(d, i);
    datings_.count = 0;
}

void Comparator::process(std::span<const float> y, std::vector<RawEdge>& out) {
    if (y.empty()) return;
    if (!primed_) {
        prev_ = y[0];
        primed_ = true;
    }
    pending_.insert(pending_.end(), y.begin(), y.end());
    // Peak and mean of every chunk that is complete.
    const std::int64_t pending_end =
        index_ + static_cast<std::int64_t>(pending_.size() - pending_.first);
    while ((chunks_known() + 1) * k_chunk <= pending_end) {
        const float* x = pending_.data() + pending_.first + (chunks_known() * k_chunk - index_);
        add_chunk(x);
    }
    while (index_ / k_chunk + k_ahead_chunks < chunks_known()) compare_chunk(out);
    date_edges(out);
    // Forget what is no longer needed.
    if (pending_.first > 512) {  // a few samples before stay for the crossings' refinement
        const std::size_t drop = pending_.first - Pending::k_kept_before;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
        pending_.first -= drop;
    }
    const std::int64_t drop = chunks_known() - chunk_base_ - 2 * k_chunks_kept;
    if (drop > 0) {
        chunk_peak_.erase(chunk_peak_.begin(), chunk_peak_.begin() + drop);
        chunk_mean_.erase(chunk_mean_.begin(), chunk_mean_.begin() + drop);
        chunk_base_ += drop;
    }
}

// Peak and mean |y| of one chunk, in four lanes combined in a fixed order (so the loop
// vectorises and gives the same sums everywhere).
void Comparator::add_chunk(const float* x) {
    constexpr std::size_t k_lanes = 4;
    float peak[k_lanes] = {}, sum[k_lanes] = {};
    for (std::size_t j = 0; j < static_cast<std::size_t>(k_chunk); j += k_lanes)
        for (std::size_t l = 0; l < k_lanes; ++l) {
            const float a = std::fabs(x[j + l]);
            peak[l] = std::max(peak[l], a);
            sum[l] += a;
        }
    chunk_peak_.push_back(std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3])));
    chunk_mean_.push_back(((sum[0] + sum[1]) + (sum[2] + sum[3])) * (1.0f / k_chunk));
}

void Comparator::flush(std::vector<RawEdge>& out) {
    // The last, incomplete chunk counts as a chunk of its own; then all are compared.
    const std::int64_t pending_end =
        index_ + static_cast<std::int64_t>(pending_.size() - pending_.first);
    if (chunks_known() * k_chunk < pending_end) {
        const std::int64_t left = pending_end - chunks_known() * k_chunk;
        pending_.resize(pending_.size() + static_cast<std::size_t>(k_chunk - left), 0.0f);
        const float* x = pending_.data() + pending_.first + (chunks_known() * k_chunk - index_);
        add_chunk(x);
    }
    while (index_ / k_chunk < chunks_known()) compare_chunk(out);
    date_edges(out);
}

namespace {

// One chunk as the comparator sees it: u = y - offset per sample, and bit j of each mask
// telling of sample j whether u < -h, u > h and u < 0 (all false for NaN). |u| per sample
// goes to `magnitude`, NaN as 0 (a peak never takes NaN).
struct ChunkMasks {
    std::uint32_t below = 0, above = 0, negative = 0;
};

ChunkMasks chunk_masks(const float* y, float offset, float h, float* u, float* magnitude) {
    ChunkMasks m;
    constexpr auto k_n = static_cast<std::size_t>(Comparator::k_chunk);
#if defined(__SSE2__)
    const __m128 off = _mm_set1_ps(offset), low = _mm_set1_ps(-h), high = _mm_set1_ps(h);
    const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
    for (std::size_t v = 0; v < k_n; v += 4) {
        const __m128 x = _mm_sub_ps(_mm_loadu_ps(y + v), off);
        _mm_storeu_ps(u + v, x);
        _mm_storeu_ps(magnitude + v, _mm_and_ps(_mm_andnot_ps(sign, x), _mm_cmpord_ps(x, x)));
        m.below |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(x, low))) << v;
        m.above |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(x, high))) << v;
        m.negative |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(x, zero))) << v;
    }
#else
    for (std::size_t j = 0; j < k_n; ++j) {
        const float x = y[j] - offset;
        u[j] = x;
        magnitude[j] = x == x ? std::fabs(x) : 0.0f;
        m.below |= std::uint32_t{x < -h} << j;
        m.above |= std::uint32_t{x > h} << j;
        m.negative |= std::uint32_t{x < 0.0f} << j;
    }
#endif
    return m;
}

// The largest of the chunk's magnitudes whose bits are set in `span` (none: 0). They are
// never NaN, so the order of taking them does not matter.
float peak_of(const float* magnitude, std::uint32_t span) {
#if defined(__SSE2__)
    alignas(16) static constexpr std::uint32_t k_lanes[16][4] = {
        {0, 0, 0, 0}, {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {~0u, ~0u, 0, 0},
        {0, 0, ~0u, 0}, {~0u, 0, ~0u, 0}, {0, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, 0},
        {0, 0, 0, ~0u}, {~0u, 0, 0, ~0u}, {0, ~0u, 0, ~0u}, {~0u, ~0u, 0, ~0u},
        {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}};
    auto part = [&](std::size_t v) {
        const __m128 lanes = _mm_castsi128_ps(
            _mm_load_si128(reinterpret_cast<const __m128i*>(k_lanes[(span >> v) & 15u])));
        return _mm_and_ps(_mm_loadu_ps(magnitude + v), lanes);
    };
    __m128 m = _mm_max_ps(_mm_max_ps(part(0), part(4)), _mm_max_ps(part(8), part(12)));
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(m);
#else
    float peak = 0.0f;
    for (std::size_t j = 0; j < static_cast<std::size_t>(Comparator::k_chunk); ++j)
        if ((span >> j) & 1u) peak = std::max(peak, magnitude[j]);
    return peak;
#endif
}

}  // namespace

void Comparator::compare_chunk(std::vector<RawEdge>& out) {
    const std::int64_t c = index_ / k_chunk;
    float ahead = 0.0f;
    for (std::int64_t k = c; k <= c + k_ahead_chunks && k < chunks_known(); ++k)
        ahead = std::max(ahead, chunk_peak_[static_cast<std::size_t>(k - chunk_base_)]);
    envelope_ = std::max(envelope_ * release_, ahead);
    // The thresholds are fixed within a chunk.
    const float h = std::max(k_hysteresis_fraction * envelope_, k_hysteresis_floor);
    const float offset = level_ * k_level_scale * std::max(envelope_, k_level_env_floor);
    offset_ = offset;
    // The chunk's samples compared at once, into bit masks; then from switch to switch. A
    // sample beyond the threshold on the output's side (the side it leaves is u < -h for a
    // high output, u > h for a low one) moves the anchor and forgets the zero crossings
    // before it; a sample beyond the other threshold switches; a zero crossing between two
    // samples is counted at the later one.
    constexpr std::uint32_t k_all = (1u << k_chunk) - 1;
    float u[k_chunk + 1];  // u[0]: the sample before the chunk
    float magnitude[k_chunk];
    u[0] = prev_;
    const ChunkMasks m = chunk_masks(pending_.data() + pending_.first, offset, h, u + 1, magnitude);
    const std::uint32_t crossing =
        (m.negative ^ ((m.negative << 1) | std::uint32_t{prev_ < 0.0f})) & k_all;
    std::size_t n = crossing_count_;
    std::int64_t anchor = anchor_;
    float peak = half_wave_peak_;
    std::uint32_t from = k_all;  // the samples still to go through
    while (from != 0) {
        const std::uint32_t switching = (state_ ? m.below : m.above) & from;
        const std::uint32_t end =
            switching != 0 ? static_cast<std::uint32_t>(__builtin_ctz(switching)) : k_chunk - 1;
        const std::uint32_t span = from & ((2u << end) - 1);  // up to the switch, with it
        std::uint32_t counted = crossing & span;
        if (const std::uint32_t beyond = (state_ ? m.above : m.below) & span; beyond != 0) {
            const int last = 31 - __builtin_clz(beyond);
            anchor = index_ + last;
            n = 0;
            counted &= ~((2u << last) - 1);
        }
        for (; counted != 0; counted &= counted - 1) {
            const auto j = static_cast<std::size_t>(__builtin_ctz(counted));
            crossings_[n] = index_ + static_cast<std::int64_t>(j);
            crossing_values_[n] = {u[j], u[j + 1]};
            ++n;
        }
        peak = std::max(peak, peak_of(magnitude, span));
        if (switching == 0) break;
        crossing_count_ = n;
        half_wave_peak_ = peak;
        const std::int64_t at = index_ + end;
        switch_at(at, u[end], u[end + 1], state_ ? -h : h, out);
        n = 0;
        anchor = at;
        peak = 0.0f;
        from &= ~span;
    }
    crossing_count_ = n;
    anchor_ = anchor;
    prev_ = u[k_chunk];
    half_wave_peak_ = peak;
    index_ += k_chunk;
    pending_.first += static_cast<std::size_t>(k_chunk);
    // In a long stretch near zero, keep only the crossings still in reach.
    if (crossing_count_ > k_crossings_kept) {
        std::size_t first = 0;
        while (first < crossing_count_ && crossings_[first] < index_ - window_) ++first;
        std::copy(crossings_.begin() + static_cast<std::ptrdiff_t>(first),
                  crossings_.begin() + static_cast<std::ptrdiff_t>(crossing_count_),
                  crossings_.begin());
        std::copy(crossing_values_.begin() + static_cast<std::ptrdiff_t>(first),
                  crossing_values_.begin() + static_cast<std::ptrdiff_t>(crossing_count_),
                  crossing_values_.begin());
        crossing_count_ -= first;
    }
}

bool Comparator::settle_silent() {
    constexpr float k_dead = 0.002f;
    if (level_ < -k_dead) state_ = true;
    if (level_ > k_dead) state_ = false;
    return state_;
}

// What can still reach an edge, a frontier or a level: the settings and the recursion's
// values; the anchor as far as it still holds up the frontier; the zero crossings still in
// reach of a switch; the samples from the earliest that a dating can refine on (two before
// the earliest crossing in reach) on; the peaks of the chunks still to be compared and the
// means of the chunks still known. The shift within a chunk is set before it is read, and
// the datings are empty between calls: they stay out.
void Comparator::write_course(Course& c) const {
    const std::int64_t present =
        index_ + static_cast<std::int64_t>(pending_.size() - pending_.first);
    c.add(release_);
    c.add(window_);
    c.add(level_);
    c.add(state_);
    c.add(primed_);
    c.add(prev_);
    c.add(envelope_);
    c.add(half_wave_peak_);
    c.add_position(index_, present);
    c.add_position(std::max(anchor_, index_ - window_ - 1), present);
    const std::int64_t reach = index_ - window_;
    std::size_t first = 0;
    while (first < crossing_count_ && crossings_[first] < reach) ++first;
    c.add(static_cast<std::uint64_t>(crossing_count_ - first));
    for (std::size_t k = first; k < crossing_count_; ++k) {
        c.add_position(crossings_[k], present);
        c.add(crossing_values_[k].before);
        c.add(crossing_values_[k].after);
    }
    const std::size_t before = std::min(pending_.first, static_cast<std::size_t>(window_ + 2));
    c.add_all(std::span<const float>(pending_).subspan(pending_.first - before));
    const std::int64_t peaks_from = std::max(index_ / k_chunk, chunk_base_);
    const std::int64_t peaks_to = chunk_base_ + static_cast<std::int64_t>(chunk_peak_.size());
    const auto peaks = static_cast<std::size_t>(std::max<std::int64_t>(peaks_to - peaks_from, 0));
    c.add_all(std::span<const float>(chunk_peak_).subspan(
        static_cast<std::size_t>(peaks_to - chunk_base_) - peaks, peaks));
    c.add_position(chunk_base_ * k_chunk, present);
    c.add_all(std::span<const float>(chunk_mean_));
}

}  // namespace pc::detail::front_end
