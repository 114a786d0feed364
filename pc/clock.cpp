/*
 * Runs due events from a heap and keeps next_due_ at its front, which the inline advance tests
 * before calling in.
 */
#include "pc/clock.h"

#include <algorithm>

namespace pc {

namespace {
struct Later {
    template <class E>
    bool operator()(const E& a, const E& b) const {
        // Reversed, as the heap functions put the largest element first; at equal times the lower
        // sequence wins.
        return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
};
}  // namespace

void VirtualClock::schedule(Ticks due, std::function<void()> action) {
    events_.push_back(Event{due, sequence_++, std::move(action)});
    std::push_heap(events_.begin(), events_.end(), Later{});
    next_due_ = events_.front().due;
}

void VirtualClock::run_due() {
    if (running_) return;  // an event's own platform calls do not run further events
    running_ = true;
    while (!events_.empty() && events_.front().due <= now_) {
        std::pop_heap(events_.begin(), events_.end(), Later{});
        // Moved out first, because the action may call schedule and reallocate the vector.
        Event event = std::move(events_.back());
        events_.pop_back();
        next_due_ = events_.empty() ? std::numeric_limits<Ticks>::max() : events_.front().due;
        event.action();
    }
    next_due_ = events_.empty() ? std::numeric_limits<Ticks>::max() : events_.front().due;
    running_ = false;
}

}  // namespace pc
