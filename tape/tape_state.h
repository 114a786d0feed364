// State of the tape signal layer and the tape transfers, held for the whole run.
#pragma once

#include <cstdint>

namespace tape {

// Reception settings (changed only through their setters).
struct ReceptionSettings {
    std::uint16_t pair_lower_bound = 32;
    std::uint16_t long_pair_threshold = 63;
    std::uint16_t pair_upper_bound = 96;
    std::uint16_t leader_minimum = 2048;
    std::uint8_t input_mask = 0x10;
};

// The two interrupt hooks (break hook on 1Bh, tick hook on 1Ch).
struct HookState {
    volatile bool break_seen = false;
    volatile bool tick_started = false;
    volatile bool tick_ended = false;
    volatile bool tick_overflow = false;
    volatile std::uint16_t tick_count = 0;
};

struct TapeState {
    ReceptionSettings reception;
    std::uint16_t timer_out_port = 0x62;
    HookState hooks;
};

}  // namespace tape
