// The head's speed along a run of edges, kept as the edges where it changes: the servo gives
// the same speed edge after edge (on a clean tape, one speed for a whole block), so a block
// carries a few changes instead of a speed for every edge, and the deck passes a run of
// edges at one speed without looking at them one by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc::detail {

// From edges[edge] on the head runs at `speed`.
struct SpeedChange {
    std::size_t edge;
    std::uint64_t speed;
};

// The changes of one run of edges, ascending; the first (where there are edges) at edge 0.
class SpeedChanges {
public:
    void clear() {
        list_.clear();
        at_ = 0;
    }
    // Takes `changes` (of a run that replaces this one), leaving the old ones there.
    void swap(std::vector<SpeedChange>& changes) {
        list_.swap(changes);
        at_ = 0;
    }
    // The changes of edges appended after the `count` edges there are.
    void append(const std::vector<SpeedChange>& changes, std::size_t count) {
        for (const SpeedChange& c : changes) list_.push_back({c.edge + count, c.speed});
    }

    // The speed from edge k on (k within the run).
    std::uint64_t at(std::size_t k) {
        seek(k);
        return list_[at_].speed;
    }
    // Where the run of `speed` from edge k on ends: k itself when the speed there differs, the
    // edge of the next change to another speed, or `count` (the run's end).
    std::size_t run_end(std::size_t k, std::uint64_t speed, std::size_t count) {
        if (k >= count) return k;
        seek(k);
        if (list_[at_].speed != speed) return k;
        std::size_t j = at_ + 1;
        while (j < list_.size() && list_[j].speed == speed) ++j;
        return j < list_.size() ? list_[j].edge : count;
    }

    // As the first `passed` of the run's `count` edges are dropped.
    void drop_front(std::size_t passed, std::size_t count) {
        if (passed == 0) return;
        if (passed >= count) {
            clear();
            return;
        }
        seek(passed);
        list_[at_].edge = passed;  // the speed at the new first edge
        list_.erase(list_.begin(), list_.begin() + static_cast<std::ptrdiff_t>(at_));
        for (SpeedChange& c : list_) c.edge -= passed;
        at_ = 0;
    }
    // As an edge at `speed` is put before the run.
    void push_front(std::uint64_t speed) {
        for (SpeedChange& c : list_) ++c.edge;
        list_.insert(list_.begin(), {0, speed});
        at_ = 0;
    }

private:
    // at_ becomes the last change at or before edge k: forward from where it stands, as the
    // head goes, else looked up.
    void seek(std::size_t k) {
        if (list_[at_].edge > k)
            at_ = static_cast<std::size_t>(
                      std::upper_bound(list_.begin(), list_.end(), k,
                                       [](std::size_t e, const SpeedChange& c) {
                                           return e < c.edge;
                                       }) -
                      list_.begin()) -
                  1;
        while (at_ + 1 < list_.size() && list_[at_ + 1].edge <= k) ++at_;
    }

    std::vector<SpeedChange> list_;
    std::size_t at_ = 0;  // a change at or before the edges looked at
};

}  // namespace pc::detail
