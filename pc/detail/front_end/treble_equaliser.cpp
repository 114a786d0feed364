#include "pc/detail/front_end/treble_equaliser.h"

#include <algorithm>
#include <cmath>

#include "pc/detail/front_end/peak.h"

namespace pc::detail::front_end {

namespace {
constexpr float k_weight = 0.02f;     // running means, per pair of runs (faster at first)
constexpr float k_no_loss = 1.15f;    // long / short level of a tape without treble loss
constexpr float k_max_gain = 5.0f;    // +15.6 dB at 2400 against 1200 Hz
constexpr float k_hysteresis = 0.1f;  // of the recent peak
constexpr double k_peak_release_s = 0.030;
constexpr int k_plain = 50;     // 1 / k_weight
constexpr int k_min_pairs = 8;  // pairs of runs before g moves
constexpr int k_run_tail = 8;   // a run's level: the mean of its last half-waves
constexpr int k_steady = 64;    // half-waves of one tone: longer than any run of the data
constexpr float k_stale = 0.125f;  // of the peak: means of hiss, not of a tone
// Runs further apart than this many 2400 Hz half-waves (noise or silence between) make no pair.
constexpr float k_pair_gap = 8.0f;
}  // namespace

void TrebleEqualiser::design(std::uint32_t rate_hz) {
    // The taps take some twenty thousand cosines: worked out once per rate (the front end
    // starts afresh at every wind, and for every segment decoded at once).
    if (rate_hz != designed_hz_) {
        band_.design(band_pass_taps(rate_hz), 1);
        tilt_.design(tilt_taps(rate_hz), 1);
        designed_hz_ = rate_hz;
    } else {
        band_.reset();
        tilt_.reset();
    }
    y0_.clear();
    x_.clear();
    primed_ = false;
    half_wave_ = static_cast<float>(rate_hz / 4800.0);
    short_from_ = 0.6f * half_wave_;
    long_from_ = 1.5f * half_wave_;
    long_to_ = 3.0f * half_wave_;
    peak_release_ = static_cast<float>(std::exp(-16.0 / (rate_hz * k_peak_release_s)));
    gain_ = 0.0f;
    high_ = false;
    peak_ = 0.0f;
    index_ = 0;
    start_ = -1;
    sum_ = 0.0f;
    run_ = last_short_ = last_long_ = Run{};
    level_short_ = level_long_ = 0.0f;
    pairs_ = 0;
    fresh_ = false;
}

void TrebleEqualiser::write_course(Course& c) const {
    band_.write_course(c);
    tilt_.write_course(c);
    // Positions count from index_: the filter's outputs so far (it is the band-pass's next
    // centre, which the band-pass's course has against its inputs).
    c.add_all<float>(y0_);
    c.add_all<float>(x_);  // the tilt's inputs for the outputs held
    c.add(primed_);
    for (const float v : {half_wave_, short_from_, long_from_, long_to_, peak_release_})
        c.add(v);
    c.add(gain_);
    c.add(high_);
    c.add(peak_);
    // A half-wave of long_to_ samples or more is of no tone: it is learned from no further
    // (nor is its sum), just as the first one, before which no half-wave started.
    const auto no_tone = static_cast<std::int64_t>(std::ceil(long_to_));
    const std::int64_t since_start = start_ >= 0 ? std::min(index_ - start_, no_tone) : no_tone;
    c.add(since_start);
    if (since_start < no_tone) c.add(sum_);
    // The run going on (none: no run came yet, and nothing of it is looked at): its count is
    // compared with k_steady and k_run_tail only, and a count goes only up, so every count
    // from k_steady on acts alike.
    c.add(static_cast<std::uint8_t>(run_.tone));
    if (run_.tone != Tone::none) {
        c.add(run_.level);
        c.add(std::min(run_.count, k_steady));
        c.add_position(run_.begin, index_);
        c.add_position(run_.end, index_);
    }
    // The last complete runs: only a run's tone, and if it has one its level and end, are ever
    // looked at; and the one of the tone going on is replaced when that run ends, unread.
    const auto write_last = [&](const Run& last, Tone slot) {
        if (run_.tone == slot) return;
        c.add(static_cast<std::uint8_t>(last.tone));
        if (last.tone == Tone::none) return;
        c.add(last.level);
        c.add_position(last.end, index_);
    };
    write_last(last_short_, Tone::short_wave);
    write_last(last_long_, Tone::long_wave);
    c.add(level_short_);
    c.add(level_long_);
    // The pairs are compared with k_min_pairs and k_plain only (k_plain the larger), and go
    // only up or to 0: every count from k_plain on acts alike.
    c.add(std::min(pairs_, k_plain));
    c.add(fresh_);
}

void TrebleEqualiser::push(std::span<const float> x, std::vector<float>& y) {
    if (x.empty()) return;
    if (!primed_) {  // as the filters start: the first input repeated before it
        x_.assign(static_cast<std::size_t>(band_.half_length()), x[0]);
        primed_ = true;
    }
    x_.insert(x_.end(), x.begin(), x.end());
    const std::size_t from = y0_.size();
    band_.push(x, y0_);
    measure(from);
    while (y0_.size() >= 2 * k_block) {
        update_gain();
        release(k_block, y);
    }
}

void TrebleEqualiser::flush(std::vector<float>& y) {
    update_gain();
    release(y0_.size(), y);
}

void TrebleEqualiser::measure(std::size_t from) {
    // The peak follows per chunk of 16 samples (the chunk's largest |y0|, vectorised), so the
    // loop over samples carries no chain but the sum.
    constexpr std::size_t k_chunk = 16;
    for (std::size_t first = from; first < y0_.size(); first += k_chunk) {
        const std::size_t end = std::min(y0_.size(), first + k_chunk);
        peak_ = std::max(peak_ * peak_release_,
                         peak_of(std::span<const float>(y0_).subspan(first, end - first)));
        const float h = k_hysteresis * peak_;
        for (std::size_t i = first; i < end; ++i, ++index_) {
            const float v = y0_[i];
            sum_ += std::fabs(v);
            const float side = high_ ? v : -v;  // exact: the detector's side is positive
            if (side >= -h) continue;
            high_ = !high_;
            if (start_ >= 0) learn_half_wave(index_ - start_);
            start_ = index_;
            sum_ = 0.0f;
        }
    }
}

void TrebleEqualiser::learn_half_wave(std::int64_t samples) {
    const auto n = static_cast<float>(samples);
    const Tone tone = n >= short_from_ && n < long_from_ ? Tone::short_wave
                      : n >= long_from_ && n < long_to_  ? Tone::long_wave
                                                         : Tone::none;
    if (tone == Tone::none) return;
    if (tone != run_.tone) {
        end_run();
        run_ = Run{tone, 0.0f, 0, index_ - samples, index_};
    }
    // A tone held longer than any run of the data (a leader, a trailer) ends what the means
    // knew: the data after it (another recording, or the data after a leader) starts them
    // afresh. Until then g stays, so the last bytes before a trailer keep it; but means far
    // under the tone's level were learned from hiss (before a leader) and are dropped at once.
    if (++run_.count == k_steady) {
        fresh_ = true;
        if (level_long_ < k_stale * peak_) pairs_ = 0;
    }
    const float w = run_.count < k_run_tail ? 1.0f / static_cast<float>(run_.count)
                                            : 1.0f / k_run_tail;
    run_.level += w * (sum_ / n - run_.level);
    run_.end = index_;
}

void TrebleEqualiser::end_run() {
    if (run_.tone == Tone::none) return;
    const bool is_short = run_.tone == Tone::short_wave;
    const Run& other = is_short ? last_long_ : last_short_;
    if (other.tone != Tone::none &&
        static_cast<float>(run_.begin - other.end) <= k_pair_gap * half_wave_) {
        if (fresh_) pairs_ = 0;
        fresh_ = false;
        ++pairs_;  // the plain mean at first, until its weight falls to k_weight
        const float w = pairs_ < k_plain ? 1.0f / static_cast<float>(pairs_) : k_weight;
        level_short_ += w * ((is_short ? run_ : other).level - level_short_);
        level_long_ += w * ((is_short ? other : run_).level - level_long_);
    }
    (is_short ? last_short_ : last_long_) = run_;
}

void TrebleEqualiser::update_gain() {
    if (pairs_ < k_min_pairs || level_short_ <= 0.0f) {
        gain_ = 0.0f;
        return;
    }
    gain_ = std::clamp(level_long_ / level_short_ - k_no_loss, 0.0f, k_max_gain);
}

void TrebleEqualiser::release(std::size_t count, std::vector<float>& y) {
    const std::size_t base = y.size();
    y.insert(y.end(), y0_.begin(), y0_.begin() + static_cast<std::ptrdiff_t>(count));
    const float g = gain_;
    const auto half = static_cast<std::size_t>(band_.half_length());
    if (g != 0.0f) {
        // x_[half] is the centre of the first output held.
        y1_.resize(count);
        const std::size_t held = x_.size() > 2 * half ? x_.size() - 2 * half : 0;
        const std::size_t ready = std::min(count, held);
        tilt_.apply(x_.data() + half, ready, y1_.data());
        std::fill(y1_.begin() + static_cast<std::ptrdiff_t>(ready), y1_.end(), 0.0f);
        float* out = y.data() + base;
        for (std::size_t i = 0; i < count; ++i) out[i] = out[i] + g * y1_[i];
    }
    y0_.erase(y0_.begin(), y0_.begin() + static_cast<std::ptrdiff_t>(count));
    x_.erase(x_.begin(), x_.begin() + static_cast<std::ptrdiff_t>(std::min(count, x_.size())));
}

}  // namespace pc::detail::front_end
