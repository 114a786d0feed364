// State of the tape signal layer and the tape transfers, held for the whole run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/types.h"

namespace tape {

// Reception settings (changed only through their setters).
struct ReceptionSettings {
    std::uint16_t pair_lower_bound = 32;
    std::uint16_t long_pair_threshold = 63;
    std::uint16_t pair_upper_bound = 96;
    std::uint16_t leader_minimum = 2048;
    std::uint8_t input_mask = 0x10;
};

// The two interrupt hooks (break hook on 1Bh, tick hook on 1Ch). The machine runs a hook
// synchronously inside a platform call, so plain flags are enough; the loop that polls them
// re-reads them after every call that can deliver an interrupt.
struct HookState {
    bool break_seen = false;
    bool tick_started = false;
    bool tick_ended = false;
    bool tick_overflow = false;
    std::uint16_t tick_count = 0;
    // Addresses the machine gave the two handlers (registered once, on first use).
    bool entries_registered = false;
    pc::FarPtr break_entry{};
    pc::FarPtr tick_entry{};
};

// One data-file block in memory: offsets 0..1,027 as on tape, 1,028..1,029 the error word.
inline constexpr std::size_t k_block_slot_size = 1030;
inline constexpr std::uint16_t k_block_tape_size = 1028;
inline constexpr std::uint16_t k_block_data_size = 1024;
inline constexpr std::size_t k_block_number_offset = 1;
inline constexpr std::size_t k_block_data_offset = 2;
inline constexpr std::size_t k_block_stop_offset = 1026;
inline constexpr std::size_t k_block_checksum_offset = 1027;
inline constexpr std::size_t k_block_error_offset = 1028;
// The marker bytes of a block as read from tape: start, stop, and the end mark that ends the
// file (in the data area or in place of the stop byte).
inline constexpr std::uint8_t k_block_start_byte = 0x81;
inline constexpr std::uint8_t k_block_stop_byte = 0x83;
inline constexpr std::uint8_t k_block_end_mark = 0x84;
using BlockSlot = std::array<std::uint8_t, k_block_slot_size>;

struct TapeState {
    ReceptionSettings reception;
    std::uint16_t timer_out_port = 0x62;
    HookState hooks;
    BlockSlot out_block{};  // the block being sent by the data-file writer
};

}  // namespace tape
