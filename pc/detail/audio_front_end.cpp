#include "pc/detail/audio_front_end.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pc::detail {

namespace {
// The band that matters (up to 3.6 kHz) needs no more than 11 kHz; above 22 kHz a 2:1 stage
// halves the work of every later stage.
constexpr std::uint32_t k_max_processing_hz = 22'000;
}  // namespace

void AudioFrontEnd::reset(std::uint32_t rate_hz, std::uint64_t first_frame) {
    decimators_.clear();
    carry_.clear();
    last_good_ = 0.0f;
    std::uint32_t rate = rate_hz;
    factor_ = 1;
    while (rate >= k_max_processing_hz) {
        front_end::CentredFir stage;
        stage.design(front_end::half_band_taps(rate), 2);
        decimators_.push_back(std::move(stage));
        rate /= 2;
        factor_ *= 2;
    }
    processing_rate_ = rate;
    click_limiter_.reset(rate_hz);
    band_pass_.design(rate);
    const bool state = comparator_.state();
    comparator_.reset(rate);
    comparator_.set_state(state);
    mirror_.reset(rate);
    mirror_.set_state(state);
    reported_chunks_ = 0;
    crossing_check_.reset(rate);
    decisions_.reset(rate);
    timing_.reset(rate);
    decisions_.set_output(state_);
    first_fine_ = first_frame << k_frac_bits;
    timed_until_ = input_fine(timing_.frontier(decisions_.frontier(mirror_)));
}

void AudioFrontEnd::set_state(bool state) {
    state_ = state;
    comparator_.set_state(state);
    mirror_.set_state(state);
    decisions_.set_output(state);
}

void AudioFrontEnd::process(std::span<const float> in, std::vector<std::uint64_t>& edges) {
    whole_.clear();
    condition(in, whole_);
    after_condition(edges, 0);
}

void AudioFrontEnd::finish(std::vector<std::uint64_t>& edges, std::uint64_t end_frame) {
    whole_.clear();
    condition_end(whole_);
    after_condition(edges, end_frame);
}

void AudioFrontEnd::after_condition(std::vector<std::uint64_t>& edges, std::uint64_t end_frame) {
    band_pass(whole_);
    whole_compared_.clear();
    compare(whole_, whole_compared_);
    check(whole_compared_);
    whole_decided_.clear();
    decide(whole_compared_, whole_decided_);
    time(whole_decided_, edges, end_frame);
}

void AudioFrontEnd::condition(std::span<const float> in, Conditioned& out) {
    // The stages run in steps of k_step input frames from the start, whatever blocks the
    // source delivers, so that no decision depends on the block size.
    std::size_t i = 0;
    if (!carry_.empty()) {
        const std::size_t take = std::min(in.size(), k_step - carry_.size());
        carry_.insert(carry_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
        i = take;
        if (carry_.size() < k_step) return;
        condition_step(carry_, out);
        carry_.clear();
    }
    for (; i + k_step <= in.size(); i += k_step) condition_step(in.subspan(i, k_step), out);
    carry_.assign(in.begin() + static_cast<std::ptrdiff_t>(i), in.end());
}

void AudioFrontEnd::condition_end(Conditioned& out) {
    if (!carry_.empty()) condition_step(carry_, out);
    carry_.clear();
    out.ended = true;
}

void AudioFrontEnd::band_pass(Conditioned& c) {
    const std::span<const float> x = c.x;
    std::uint32_t x_at = 0;
    for (Conditioned::Step& s : c.steps) {
        band_pass_.push(x.subspan(x_at, s.x_end - x_at), c.y);
        s.y_end = static_cast<std::uint32_t>(c.y.size());
        x_at = s.x_end;
    }
    if (c.ended) band_pass_.flush(c.y);
}

void AudioFrontEnd::condition_step(std::span<const float> in, Conditioned& out) {
    // Samples that are not a signal (NaN, infinities, values far beyond full scale, as a
    // damaged float image holds) add nothing: each is taken as the sample before it, so no
    // filter carries them on and the tape reads as it would without them. The test (false for
    // NaN too) vectorises; the rare repair runs only where it found one.
    // On the bits: a float beyond the limit in size, or NaN, has more in its lower 31 bits.
    std::uint32_t limit_bits;
    std::memcpy(&limit_bits, &k_sample_limit, sizeof limit_bits);
    std::uint32_t bad = 0;  // 32 bits: twice the lanes of a 64-bit count
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &in[i], sizeof bits);
        bad += (bits & 0x7fff'ffffu) > limit_bits;
    }
    std::span<const float> x = in;
    if (bad > 0) {
        clean_.assign(in.begin(), in.end());
        for (float& v : clean_) {
            if (!(std::fabs(v) <= k_sample_limit)) v = last_good_;
            last_good_ = v;
        }
        x = clean_;
    }
    if (!x.empty()) last_good_ = x.back();
    if (!click_limiter_.passes(x)) {
        if (bad == 0) clean_.assign(in.begin(), in.end());
        click_limiter_.process(clean_);
        x = clean_;
    }
    // Decimation, stage by stage.
    std::vector<float>* bufs[2] = {&stage_a_, &stage_b_};
    int which = 0;
    for (auto& stage : decimators_) {
        std::vector<float>& o = *bufs[which];
        o.clear();
        stage.push(x, o);
        x = o;
        which ^= 1;
    }
    out.x.insert(out.x.end(), x.begin(), x.end());
    out.steps.push_back({static_cast<std::uint32_t>(out.x.size()), 0});
}

void AudioFrontEnd::compare(Conditioned& in, Compared& out) {
    const std::span<const float> y = in.y;
    std::uint32_t y_at = 0;
    // The decimated input goes on to the crossing check as it is: moved, not copied (a copy
    // into a buffer that another core read last costs the comparator's worker dearly), unless
    // `out` already holds a stretch.
    const auto x_base = static_cast<std::uint32_t>(out.x.size());
    if (x_base == 0)
        out.x.swap(in.x);
    else
        out.x.insert(out.x.end(), in.x.begin(), in.x.end());
    for (const Conditioned::Step& s : in.steps) {
        compare_step(y.subspan(y_at, s.y_end - y_at), false, x_base + s.x_end, out);
        y_at = s.y_end;
    }
    if (in.ended)  // the band-pass's tail
        compare_step(y.subspan(y_at), true, static_cast<std::uint32_t>(out.x.size()), out);
}

void AudioFrontEnd::compare_step(std::span<const float> y, bool end, std::uint32_t x_end,
                                 Compared& out) {
    comparator_.process(y, out.raw);
    if (end) comparator_.flush(out.raw);
    comparator_.means_since(reported_chunks_, out.means);
    reported_chunks_ = comparator_.chunks_known();
    out.steps.push_back({static_cast<std::uint32_t>(out.raw.size()),
                         static_cast<std::uint32_t>(out.means.size()), x_end,
                         comparator_.progress()});
    out.ended = end;
}

// The crossing check, with each step's decimated input, on the step's edges.
void AudioFrontEnd::check(Compared& c) {
    const std::span<const float> x = c.x;
    std::uint32_t x_at = 0, raw_at = 0, kept = 0;
    for (Compared::Step& s : c.steps) {
        crossing_check_.push(x.subspan(x_at, s.x_end - x_at));
        for (; raw_at < s.raw_end; ++raw_at)
            if (crossing_check_.crosses_near(c.raw[raw_at].fine)) c.raw[kept++] = c.raw[raw_at];
        s.raw_end = kept;
        x_at = s.x_end;
    }
    c.raw.resize(kept);
}

void AudioFrontEnd::decide(const Compared& in, Decided& out) {
    const std::span<const front_end::RawEdge> raw = in.raw;
    const std::span<const float> means = in.means;
    std::uint32_t raw_at = 0, means_at = 0;
    for (std::size_t i = 0; i < in.steps.size(); ++i) {
        const Compared::Step& s = in.steps[i];
        mirror_.follow(s.progress, means.subspan(means_at, s.means_end - means_at));
        for (const auto& e : raw.subspan(raw_at, s.raw_end - raw_at)) decisions_.take(e);
        raw_at = s.raw_end;
        means_at = s.means_end;
        const bool final = in.ended && i + 1 == in.steps.size();
        decisions_.advance(mirror_, final, out.fine);
        if (final)
            out.ended = true;
        else
            out.steps.push_back(
                {static_cast<std::uint32_t>(out.fine.size()), decisions_.frontier(mirror_)});
    }
}

void AudioFrontEnd::time(const Decided& in, std::vector<std::uint64_t>& edges,
                         std::uint64_t end_frame) {
    const std::span<const std::int64_t> fine = in.fine;
    std::uint32_t at = 0;
    for (const Decided::Step& s : in.steps) {
        timed_.clear();
        timing_.take(fine.subspan(at, s.end - at), timed_);
        timing_.advance(s.frontier, false, timed_);
        emit(edges);
        timed_until_ = input_fine(timing_.frontier(s.frontier));
        at = s.end;
    }
    if (!in.ended) return;
    timed_.clear();
    timing_.take(fine.subspan(at), timed_);
    timing_.advance(0, true, timed_);
    emit(edges);
    timed_until_ = ~std::uint64_t{0};
    const bool was = state_;
    if (settle_silent() != was) {
        const std::uint64_t end = end_frame << k_frac_bits;
        edges.push_back(edges.empty() ? end : std::max(end, edges.back()));
    }
}

void AudioFrontEnd::emit(std::vector<std::uint64_t>& edges) {
    for (const std::int64_t fine : timed_) {
        edges.push_back(first_fine_ + static_cast<std::uint64_t>(fine) * factor_);
        state_ = !state_;
    }
}

void AudioFrontEnd::write_decision_course(front_end::Course& c) const {
    c.add(processing_rate_);
    c.add(factor_);
    // The conditioning.
    c.add(last_good_);
    c.add_all(std::span<const float>(carry_));
    click_limiter_.write_course(c);
    c.add(static_cast<std::uint64_t>(decimators_.size()));
    for (const front_end::CentredFir& stage : decimators_) stage.write_course(c);
    // The band-pass, the comparator and the decisions' look at it.
    band_pass_.write_course(c);
    comparator_.write_course(c);
    c.add_position(reported_chunks_, comparator_.chunks_known());
    crossing_check_.write_course(c);
    mirror_.write_course(c);
    decisions_.write_course(c);
}

bool AudioFrontEnd::settle_silent() {
    comparator_.set_state(state_);
    state_ = comparator_.settle_silent();
    return state_;
}

}  // namespace pc::detail
