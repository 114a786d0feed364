// Ports, bits and timer constants the tape signal layer uses directly.
#pragma once

#include <cstdint>

namespace tape::detail {

// 8255 system ports.
//   61h (port B): bit 0 timer 2 gate, bit 1 speaker data, bit 3 cassette motor (1 = off),
//                 bit 5 timer 2 output on AT-class machines
//   62h (port C): bit 4 cassette data in (CAS1), bit 5 timer 2 output on XT-class machines
inline constexpr std::uint16_t k_system_port_b = 0x61;
inline constexpr std::uint16_t k_system_port_c = 0x62;
inline constexpr std::uint8_t k_timer2_gate = 0x01;
inline constexpr std::uint8_t k_speaker_data = 0x02;
inline constexpr std::uint8_t k_cassette_motor_off = 0x08;
inline constexpr std::uint8_t k_timer2_out = 0x20;

// 8253 channel 2: command B6h = channel 2, low then high byte, mode 3, binary.
inline constexpr std::uint16_t k_pit_command_port = 0x43;
inline constexpr std::uint16_t k_pit_channel2_port = 0x42;
inline constexpr std::uint8_t k_pit_channel2_mode3 = 0xb6;
inline constexpr std::uint16_t k_divisor_2400_hz = 497;
inline constexpr std::uint16_t k_divisor_1200_hz = 994;

// Output levels of the printer data lines D0..D3 (or the user port register).
inline constexpr std::uint8_t k_level_high = 0x0f;
inline constexpr std::uint8_t k_level_low = 0x00;

// Interrupt vectors of the two hooks.
inline constexpr std::uint8_t k_break_vector = 0x1b;
inline constexpr std::uint8_t k_tick_vector = 0x1c;

}  // namespace tape::detail
