// The virtual clock: integer time in oscillator ticks, and the events due at given times.
// Events run synchronously inside the call that moved the clock past them, ordered by
// (due, sequence). No threads.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "pc/types.h"

namespace pc {

class VirtualClock {
public:
    Ticks now() const { return now_; }

    // Moves time forward and runs every event that has become due.
    void advance(Ticks delta) {
        now_ += delta;
        if (now_ >= next_due_) run_due();
    }
    // Jumps to `when` if that lies ahead (used while waiting for something external).
    void advance_to(Ticks when) {
        if (when > now_) advance(when - now_);
    }

    // Moves time to `when` without looking at the events (the caller knows none is due).
    void set_quiet(Ticks when) { now_ = when; }
    Ticks* now_location() { return &now_; }

    void schedule(Ticks due, std::function<void()> action);
    Ticks next_due() const { return next_due_; }

private:
    struct Event {
        Ticks due;
        std::uint64_t sequence;
        std::function<void()> action;
    };
    void run_due();

    Ticks now_ = 0;
    Ticks next_due_ = std::numeric_limits<Ticks>::max();
    std::uint64_t sequence_ = 0;
    std::vector<Event> events_;  // a min-heap on (due, sequence)
    bool running_ = false;
};

}  // namespace pc
