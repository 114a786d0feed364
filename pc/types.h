// Basic types of the virtual PC: integer time and real-mode addresses.
#pragma once

#include <cstdint>

namespace pc {

// Virtual time counts periods of the 14.31818 MHz system oscillator.
using Ticks = std::uint64_t;

inline constexpr Ticks k_osc_hz = 14'318'180;
inline constexpr Ticks k_pit_divider = 12;                   // 8253 input clock = oscillator / 12
inline constexpr Ticks k_pit_hz = k_osc_hz / k_pit_divider;  // 1,193,181 (nominally 1,193,182)

constexpr Ticks ticks_from_us(std::uint64_t us) { return us * k_osc_hz / 1'000'000; }
constexpr Ticks ticks_from_ms(std::uint64_t ms) { return ms * k_osc_hz / 1'000; }
constexpr double seconds_from_ticks(Ticks t) { return static_cast<double>(t) / k_osc_hz; }

// A real-mode far pointer: offset word, then segment word (as stored in memory).
struct FarPtr {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
    bool is_null() const { return offset == 0 && segment == 0; }
};

}  // namespace pc
