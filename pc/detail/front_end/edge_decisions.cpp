#include "pc/detail/front_end/edge_decisions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pc::detail::front_end {

namespace {
constexpr double k_cluster_gap = 0.4;   // of a 2400 Hz half-wave
constexpr double k_hold_s = 0.050;      // a weak run held longer is a gap
constexpr double k_level_s = 0.005;     // the look at the level after a transition
constexpr double k_settle_s = 0.030;    // a comparator at rest this long in a gap
constexpr float k_weak_peak = 0.3f;     // of the strong half-waves' peak
constexpr float k_weak_level = 0.5f;    // of the tone's level
constexpr float k_peak_weight = 0.06f;  // running averages, per half-wave
constexpr float k_level_weight = 0.02f;
constexpr int k_strong_to_resume = 3;
constexpr std::size_t k_steady_run = 8;  // the last half-waves of a run held ...
constexpr float k_steady_peaks = 4.0f;   // ... peak within this factor of one another
// Half-wave lengths of the tape's tones (in 2400 Hz half-waves), with room for tape speed.
constexpr double k_tone_min = 0.45, k_tone_max = 3.2;

void write_raw_edge(Course& c, const RawEdge& e, std::int64_t present) {
    c.add_position(e.fine, present);
    c.add(e.peak);
}
}  // namespace

void EdgeDecisions::reset(std::uint32_t rate_hz) {
    t_fine_ = static_cast<std::int64_t>(65536.0 * rate_hz / 4800.0);
    cluster_gap_ = static_cast<std::int64_t>(k_cluster_gap * static_cast<double>(t_fine_));
    short_min_ = t_fine_ * 6 / 10;
    learn_max_ = t_fine_ * 3 / 2;
    tail_max_ = t_fine_ * 145 / 100;
    bridged_max_ = t_fine_ * 28 / 10;
    hold_limit_ = static_cast<std::int64_t>(k_hold_s * rate_hz * 65536.0);
    second_fine_ = static_cast<std::int64_t>(rate_hz) << 16;
    per_fine_s_ = 1.0 / static_cast<double>(second_fine_);
    settle_ = static_cast<std::int64_t>(k_settle_s * rate_hz * 65536.0);
    last_raw_ = 0;
    level_chunks_ = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::lround(k_level_s * rate_hz / Comparator::k_chunk)));
    levels_from_ = levels_to_ = 0;
    cluster_.clear();
    waiting_.clear();
    held_.clear();
    strong_in_row_ = 0;
    strong_peak_ = 0.0f;
    tone_level_ = 0.0f;
    last_kept_ = -1;
    gap_ = true;
}

std::int64_t EdgeDecisions::frontier(const Comparator& comparator) const {
    std::int64_t f = comparator.frontier();
    if (!cluster_.empty()) f = std::min(f, cluster_.front().fine);
    if (!waiting_.empty()) f = std::min(f, waiting_.front().fine);
    if (!held_.empty()) f = std::min(f, held_.front().fine);
    if (gap_) {
        looked_at_output_ = true;
        if (comparator.state() != output_)
            f = std::min(f, std::max(last_raw_ + settle_, last_kept_ + 1));
    }
    return f;
}

void EdgeDecisions::take(const RawEdge& e) {
    last_raw_ = e.fine;
    if (!cluster_.empty() && e.fine - cluster_.back().fine >= cluster_gap_) close_cluster();
    cluster_.push_back(e);
}

void EdgeDecisions::close_cluster() {
    if (cluster_.size() % 2 == 1) {
        RawEdge mid = cluster_[cluster_.size() / 2];
        for (const RawEdge& e : cluster_) mid.peak = std::max(mid.peak, e.peak);
        waiting_.push_back(mid);
    }
    cluster_.clear();
}

void EdgeDecisions::advance(const Comparator& comparator, bool final,
                            std::vector<std::int64_t>& out) {
    const std::int64_t reached = comparator.frontier();
    if (!cluster_.empty() && (final || reached - cluster_.back().fine >= cluster_gap_))
        close_cluster();
    learn_levels(comparator);
    while (!waiting_.empty()) {
        const RawEdge e = waiting_.front();
        const std::int64_t from = Comparator::chunk_of(e.fine) + 1;
        if (!final && comparator.chunks_known() < from + level_chunks_) break;
        waiting_.pop_front();
        decide(e.fine, e.peak, level_after(comparator, from), out);
    }
    if (!held_.empty() && !gap_ && (final || reached - held_.front().fine > hold_limit_)) {
        if (!final && tone_goes_on(reached))
            keep_lower(out);
        else
            drop_held(out);
    }
    // At rest in a gap the output follows the comparator.
    if (gap_ && cluster_.empty() && waiting_.empty()) looked_at_output_ = true;
    if (gap_ && cluster_.empty() && waiting_.empty() && comparator.state() != output_ && !final &&
        reached - last_raw_ > settle_) {
        const std::int64_t at = std::max(last_raw_ + settle_, last_kept_ + 1);
        out.push_back(at);
        output_ = !output_;
        last_kept_ = at;
        held_.clear();
        strong_in_row_ = 0;
    }
}

void EdgeDecisions::learn_levels(const Comparator& comparator) {
    const std::int64_t first = comparator.first_chunk_known();
    if (levels_to_ < first) levels_from_ = levels_to_ = first;
    const std::int64_t end = comparator.chunks_known() - level_chunks_ + 1;
    for (; levels_to_ < end; ++levels_to_)
        levels_[static_cast<std::size_t>(levels_to_ & (k_levels - 1))] =
            comparator.mean_level(levels_to_, levels_to_ + level_chunks_);
    levels_from_ = std::max(levels_from_, levels_to_ - k_levels);
}

float EdgeDecisions::level_after(const Comparator& comparator, std::int64_t from) const {
    // A known chunk's mean does not change: the level held is the one worked out now, as long
    // as its first chunk is still known.
    if (from >= levels_from_ && from < levels_to_ && from >= comparator.first_chunk_known())
        return levels_[static_cast<std::size_t>(from & (k_levels - 1))];
    return comparator.mean_level(from, from + level_chunks_);
}

float EdgeDecisions::decay(std::int64_t fine) const {
    if (last_kept_ < 0) return 1.0f;
    const double dt = static_cast<double>(fine - last_kept_) * per_fine_s_;
    return static_cast<float>(dt < 0.005 ? 1.0 - dt : std::exp(-dt));
}

bool EdgeDecisions::tone_length_bridged(std::int64_t half_wave) const {
    return half_wave >= short_min_ && half_wave <= bridged_max_;
}

bool EdgeDecisions::tone_length(std::int64_t half_wave) const {
    const double t = static_cast<double>(half_wave) / static_cast<double>(t_fine_);
    return t >= k_tone_min && t <= k_tone_max;
}

void EdgeDecisions::decide(std::int64_t fine, float peak, float level,
                           std::vector<std::int64_t>& out) {
    const float d = decay(fine);
    const bool peak_strong = peak >= k_weak_peak * strong_peak_ * d;
    const Transition t{fine, peak, level, peak_strong,
                       peak_strong && level >= k_weak_level * tone_level_ * d};
    if (gap_) {
        // A tone starts again with three strong half-waves of a tone's length in a row.
        const bool fits = !held_.empty() && tone_length(t.fine - held_.back().fine);
        strong_in_row_ = t.strong && fits ? strong_in_row_ + 1 : 0;
        held_.push_back(t);
        while (held_.size() > 1 && t.fine - held_.front().fine > hold_limit_) held_.pop_front();
        if (strong_in_row_ < k_strong_to_resume) return;
        // The three as strong as one another (not a filter's pre-echo before the tone).
        const std::size_t n = held_.size();
        const float top = std::max({held_[n - 1].peak, held_[n - 2].peak, held_[n - 3].peak});
        for (std::size_t k = n - 3; k < n; ++k)
            if (held_[k].peak < k_weak_peak * top) return;
        // The transition before the three starts the tone's first half-wave, but after a
        // held level it may as well be the filter's pre-echo: the tone starts at the three.
        while (held_.size() > k_strong_to_resume) held_.pop_front();
        gap_ = false;
        for (const Transition& h : held_) keep(h, out);
        held_.clear();
        strong_in_row_ = 0;
        return;
    }
    if (!t.strong) {
        strong_in_row_ = 0;
        held_.push_back(t);
        return;
    }
    if (held_.empty()) {  // the common case: the decay at the edge is known already
        const std::int64_t fine = std::max(t.fine, last_kept_ + 1);
        keep_at(t, fine, fine == t.fine ? d : decay(fine), out);
        return;
    }
    held_.push_back(t);
    if (++strong_in_row_ < k_strong_to_resume) return;
    // The signal is back. A noise dip or a dropout inside a tone keeps the half-waves' lengths
    // and is kept whole; anything else (a tone's end and the next tone's start) is a gap.
    bool bridged = true;
    std::int64_t prev = last_kept_;
    for (const Transition& h : held_) {
        if (prev >= 0 && !tone_length_bridged(h.fine - prev)) bridged = false;
        prev = h.fine;
    }
    if (bridged) {
        for (const Transition& h : held_) keep(h, out);
        held_.clear();
        strong_in_row_ = 0;
        return;
    }
    resumed_.assign(held_.end() - k_strong_to_resume, held_.end());
    for (int k = 0; k < k_strong_to_resume; ++k) held_.pop_back();
    drop_held(out);
    const std::vector<Transition> resumed = resumed_;
    for (const Transition& h : resumed) decide(h.fine, h.peak, h.level, out);
}

// A run held for the whole hold that goes on to the present with half-waves of the tone's
// lengths and of peaks as strong as one another is the tone at a lower level (the level fell
// fast: a partial dropout, a level control pumping), not its end: after a tone's end the
// filter's tail dies away within a few half-waves, and hiss gives neither the steady peaks
// nor, over the hold, only tone lengths.
bool EdgeDecisions::tone_goes_on(std::int64_t reached) const {
    const std::size_t n = held_.size();
    if (n < k_steady_run || reached - last_raw_ > 3 * t_fine_) return false;
    std::int64_t prev = last_kept_;
    for (const Transition& h : held_) {
        if (prev >= 0 && !tone_length_bridged(h.fine - prev)) return false;
        prev = h.fine;
    }
    float low = held_[n - 1].peak, high = low;
    for (std::size_t k = n - k_steady_run; k < n; ++k) {
        low = std::min(low, held_[k].peak);
        high = std::max(high, held_[k].peak);
    }
    return high <= k_steady_peaks * low;
}

// Keeps the run held as the tone at its new level, which the strong and weak rule follows
// from here.
void EdgeDecisions::keep_lower(std::vector<std::int64_t>& out) {
    const std::size_t n = held_.size();
    float peaks = 0.0f, levels = 0.0f;
    for (std::size_t k = n - k_steady_run; k < n; ++k) {
        peaks += held_[k].peak;
        levels += held_[k].level;
    }
    for (const Transition& h : held_) keep(h, out);
    strong_peak_ = peaks / static_cast<float>(k_steady_run);
    tone_level_ = levels / static_cast<float>(k_steady_run);
    held_.clear();
    strong_in_row_ = 0;
}

// The run held is a tone's end, a dropout or noise. Its first transitions still end short
// half-waves of the tone's strength (only the level after them falls away: the tone's last
// half-waves) and are kept; from the first that does not, the run gives no edge: the filter's
// tail and the hiss after a trailer make no long half-wave that the receiver would take for a
// start bit. The receiver only counts changes, so the output may stay where it is.
void EdgeDecisions::drop_held(std::vector<std::int64_t>& out) {
    for (const Transition& t : held_) {
        const std::int64_t len = last_kept_ < 0 ? 0 : t.fine - last_kept_;
        if (!t.peak_strong || len < short_min_ || len > tail_max_) break;
        keep(t, out);
    }
    held_.clear();
    strong_in_row_ = 0;
    gap_ = true;
}

void EdgeDecisions::keep(const Transition& t, std::vector<std::int64_t>& out) {
    const std::int64_t fine = std::max(t.fine, last_kept_ + 1);
    keep_at(t, fine, decay(fine), out);
}

void EdgeDecisions::keep_at(const Transition& t, std::int64_t fine, float d,
                            std::vector<std::int64_t>& out) {
    out.push_back(fine);
    output_ = !output_;
    strong_peak_ *= d;
    tone_level_ *= d;
    if (t.strong) {
        const std::int64_t len = last_kept_ < 0 ? 0 : fine - last_kept_;
        if (strong_peak_ == 0.0f) {
            strong_peak_ = t.peak;
            tone_level_ = t.level;
        } else if (len > short_min_ && len < learn_max_) {
            strong_peak_ += k_peak_weight * (t.peak - strong_peak_);
            tone_level_ += k_level_weight * (t.level - tone_level_);
        }
    }
    last_kept_ = fine;
}

// Everything but the output level (see output()) and the levels held by chunk, which are the
// comparator's means as they would be worked out on the spot (the same sums: a copy kept for
// speed), and the run worked on while a resumed tone is decided. The levels' end is where the
// chunks known stood, less the look's length but one: the present.
void EdgeDecisions::write_course(Course& c) const {
    const std::int64_t present = ((levels_to_ + level_chunks_ - 1) * Comparator::k_chunk) << 16;
    c.add(cluster_gap_);
    c.add(hold_limit_);
    c.add(t_fine_);
    c.add(short_min_);
    c.add(learn_max_);
    c.add(tail_max_);
    c.add(bridged_max_);
    c.add(second_fine_);
    c.add(per_fine_s_);
    c.add(level_chunks_);
    c.add(settle_);
    c.add(static_cast<std::uint64_t>(cluster_.size()));
    for (const RawEdge& e : cluster_) write_raw_edge(c, e, present);
    c.add(static_cast<std::uint64_t>(waiting_.size()));
    for (std::size_t k = 0; k < waiting_.size(); ++k) write_raw_edge(c, waiting_[k], present);
    c.add(static_cast<std::uint64_t>(held_.size()));
    for (const Transition& t : held_) {
        c.add_position(t.fine, present);
        c.add(t.peak);
        c.add(t.level);
        c.add(t.peak_strong);
        c.add(t.strong);
    }
    c.add(strong_in_row_);
    c.add(strong_peak_);
    c.add(tone_level_);
    c.add(last_kept_ >= 0);  // none kept yet: no half-wave before the first
    if (last_kept_ >= 0) c.add_position(last_kept_, present);
    c.add_position(last_raw_, present);
    c.add(gap_);
}

}  // namespace pc::detail::front_end
