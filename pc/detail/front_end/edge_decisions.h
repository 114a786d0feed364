// Edge decisions between the comparator and the deck: the receiver counts every edge, so one
// noise glitch breaks a byte and one inside a leader restarts its count.
//
// Clusters: raw edges closer than 0.4 of a 2400 Hz half-wave (T) to a neighbour form a
// cluster (real half-waves last at least 0.75 T up to +30 % tape speed). An odd cluster is
// one transition, placed at its middle edge; an even one is a noise glitch and gives no edge.
//
// Strong or weak: a transition is weak when the half-wave it ends peaks under 0.3 of the
// recent strong half-waves' peak, or when the mean level over the 5 ms after it falls under
// half the tone's level (a tone ends, a dropout starts). Strong transitions are kept at once.
// Weak ones are held: three strong ones in a row after them keep them (a noise dip, the weak
// 2400 Hz half-wave after a 1200 Hz one on a worn head); held for 50 ms they are dropped and
// the front end is in a gap, unless the run goes on to the present with the tone's half-wave
// lengths and steady peaks: then the level fell fast (a partial dropout, a level control
// pumping) and the run is kept, the strong and weak rule following the new level. So the filter's tail and the hiss after a tone give no edge and
// the comparator holds, as on a clean tape.
//
// In a gap (also at the start) a tone begins again only with three strong transitions in a
// row whose half-waves have the lengths of the tape's tones. When the comparator has rested
// for 30 ms in a gap, the output follows it: the potentiometer turned beyond the signal, or a
// held level, still shows.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pc/detail/front_end/comparator.h"
#include "pc/detail/front_end/course.h"

namespace pc::detail::front_end {

// A queue on a vector: taken from the front, added at the back, no allocation once it has
// grown. It empties often (whenever everything waiting is decided); where it does not, as
// when a look-ahead always keeps something waiting, the taken front is dropped once it is
// the larger half, so the storage stays at the queue's own length.
template <typename T>
class Queue {
public:
    bool empty() const { return head_ == items_.size(); }
    std::size_t size() const { return items_.size() - head_; }
    const T& front() const { return items_[head_]; }
    const T& back() const { return items_.back(); }
    const T& operator[](std::size_t i) const { return items_[head_ + i]; }
    const T* begin() const { return items_.data() + head_; }
    const T* end() const { return items_.data() + items_.size(); }
    void push_back(const T& t) {
        if (head_ > 0 && head_ == items_.size()) clear();
        items_.push_back(t);
    }
    void pop_front() {
        if (++head_ == items_.size()) {
            clear();
        } else if (head_ >= k_compact_from && 2 * head_ >= items_.size()) {
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void pop_back() { items_.pop_back(); }
    void clear() {
        items_.clear();
        head_ = 0;
    }

private:
    static constexpr std::size_t k_compact_from = 1024;
    std::vector<T> items_;
    std::size_t head_ = 0;
};

// A queue in a ring whose size is a power of two, doubled when it is full: added to at the
// back, taken from the front, never looked through (no item is moved but when it grows).
template <typename T>
class Ring {
public:
    bool empty() const { return head_ == tail_; }
    std::size_t size() const { return tail_ - head_; }
    const T& front() const { return items_[head_ & mask_]; }
    const T& operator[](std::size_t i) const { return items_[(head_ + i) & mask_]; }
    void push_back(const T& t) {
        if (tail_ - head_ == items_.size()) grow();
        items_[tail_++ & mask_] = t;
    }
    void pop_front() { ++head_; }
    void clear() { head_ = tail_ = 0; }

private:
    void grow() {
        std::vector<T> bigger(std::max<std::size_t>(64, 2 * items_.size()));
        for (std::size_t k = 0; head_ + k < tail_; ++k) bigger[k] = items_[(head_ + k) & mask_];
        tail_ -= head_;
        head_ = 0;
        items_ = std::move(bigger);
        mask_ = items_.size() - 1;
    }
    std::vector<T> items_;
    std::size_t mask_ = 0;
    std::size_t head_ = 0, tail_ = 0;  // counts: the items are [head_, tail_)
};

class EdgeDecisions {
public:
    void reset(std::uint32_t rate_hz);
    // The output the decided edges start from (the deck's comparator output).
    void set_output(bool state) { output_ = state; }
    // The output level: it flips with every edge kept and counts only in a gap (where the
    // output follows a comparator at rest, and the frontier waits for that). So it stays out
    // of the course: a copy that came to the same edges may have kept one more or fewer on
    // the way, and its edges are the same as long as it never looked at the level in a gap.
    bool output() const { return output_; }
    // The output level most likely kept here by decisions that have run from the start of
    // the tape, for a copy started within it, whose level depends on where it started: in a
    // gap (at rest) the comparator's level after the raw edges taken, each transition still
    // to come of them taken into account; within a tone that level turned once, since a tone
    // begins after a gap without the transition that started its first half-wave. Only a
    // guess: whether it was right is seen when the copy's course is checked.
    bool likely_output(const Comparator& comparator) const {
        const std::size_t pending = cluster_.size() + waiting_.size() + held_.size();
        const bool agreeing = comparator.state() != (pending % 2 == 1);
        return gap_ ? agreeing : !agreeing;
    }
    bool looked_at_output() const { return looked_at_output_; }
    void forget_looks_at_output() { looked_at_output_ = false; }
    // Takes raw edges in time order.
    void take(const RawEdge& e);
    // Decides what the comparator's progress settles; appends decided edge positions (fine,
    // processing rate, ascending). With `final`, the input has ended: everything is decided.
    void advance(const Comparator& comparator, bool final, std::vector<std::int64_t>& out);
    // Every decision still to come lies at or after this position (fine).
    std::int64_t frontier(const Comparator& comparator) const;
    // Writes the part's course (see course.h). Its present is the comparator's count of
    // chunks known at the last advance (at least two), in fine units at the chunk's first
    // sample.
    void write_course(Course& c) const;

private:
    struct Transition {
        std::int64_t fine;
        float peak;   // of the half-wave it ends
        float level;  // mean |y| over the 5 ms after it
        bool peak_strong;
        bool strong;
    };
    void close_cluster();
    // The mean level over the chunks from `from` on, as far as they are known: worked out
    // once per chunk as the comparator's chunks become known (the edges of one chunk share
    // it), else on the spot.
    void learn_levels(const Comparator& comparator);
    float level_after(const Comparator& comparator, std::int64_t from) const;
    // The scalars in registers (a transition built in memory and passed whole would be read
    // back wider than it was written).
    void decide(std::int64_t fine, float peak, float level, std::vector<std::int64_t>& out);
    void keep(const Transition& t, std::vector<std::int64_t>& out);
    // Keeps it at `fine` (at least the last kept + 1), `d` the decay there.
    void keep_at(const Transition& t, std::int64_t fine, float d, std::vector<std::int64_t>& out);
    void drop_held(std::vector<std::int64_t>& out);
    bool tone_goes_on(std::int64_t reached) const;
    void keep_lower(std::vector<std::int64_t>& out);
    float decay(std::int64_t fine) const;
    bool tone_length(std::int64_t half_wave) const;
    bool tone_length_bridged(std::int64_t half_wave) const;

    std::int64_t cluster_gap_ = 0;  // fine
    std::int64_t hold_limit_ = 0;   // fine
    std::int64_t t_fine_ = 0;       // one 2400 Hz half-wave
    // Half-wave lengths (fine): the shortest of a tone; the longest that the running averages
    // learn from, that a tone's end keeps, and that a bridged dip holds.
    std::int64_t short_min_ = 0, learn_max_ = 0, tail_max_ = 0, bridged_max_ = 0;
    std::int64_t second_fine_ = 0;
    double per_fine_s_ = 0.0;  // seconds per fine unit
    std::int64_t level_chunks_ = 0;
    static constexpr std::int64_t k_levels = 256;  // a ring, by chunk
    std::array<float, k_levels> levels_{};
    std::int64_t levels_from_ = 0, levels_to_ = 0;  // the chunks whose level it holds
    std::vector<RawEdge> cluster_;
    Ring<RawEdge> waiting_;  // transitions waiting for the level after them
    Queue<Transition> held_;
    std::vector<Transition> resumed_;
    int strong_in_row_ = 0;
    float strong_peak_ = 0.0f;  // running average of kept strong half-waves' peaks
    float tone_level_ = 0.0f;   // running average of the level after kept transitions
    std::int64_t last_kept_ = -1;
    std::int64_t last_raw_ = 0;  // the latest raw edge (or the start)
    std::int64_t settle_ = 0;    // fine
    bool output_ = false;
    mutable bool looked_at_output_ = false;  // since forget_looks_at_output()
    bool gap_ = true;
};

}  // namespace pc::detail::front_end
