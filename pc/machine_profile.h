// Machine profiles: the hardware of each kind of PC the program meets, as data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pc/types.h"

namespace pc {

enum class TimerOutPort : std::uint8_t { none, port_62h, port_61h };

struct MachineProfile {
    std::string_view name;
    std::string_view description;
    std::uint32_t cpu_khz;  // CPU clock
    // Costs in CPU cycles (see machine_profile.cpp for the reasoning).
    std::uint32_t port_in_cycles;            // one polling pass: IN, mask test, count, branch
    std::uint32_t port_out_cycles;           // one OUT with its surrounding instructions
    std::uint32_t loop_pass_cycles;          // one pass of an empty count-down loop
    std::uint32_t calibration_step_cycles;   // Work::calibration_step
    std::uint32_t tick_loop_step_cycles;     // Work::tick_loop_step
    std::uint8_t model_byte;                 // F000:FFFE
    std::uint16_t imr_port;                  // port of the 8259 mask register (21h, or 22h)
    TimerOutPort timer_out;                  // where 8253 OUT2 can be read back (bit 5)
    bool has_pit;                            // an 8253 at 40h..43h
    bool has_builtin_cassette;               // CAS1: input 62h bit 4, output OUT2, motor 61h bit 3
    std::array<std::uint16_t, 4> lpt_bases;  // BIOS printer table (0 = none)
    bool has_yes_registers;                  // Philips YES peripheral registers at 400h
    bool has_universal_user_port;            // user port at 379h (in) / 378h (out)
    std::uint32_t tick_hz_x100;              // timer tick rate (IRQ 0 / its own tick), Hz x 100
    std::uint16_t yes_video_word;            // the word at 0000:0170 (YES)
    std::uint8_t default_video_mode;
};

std::span<const MachineProfile> machine_profiles();
const MachineProfile* find_profile(std::string_view name);

// Costs in oscillator ticks for a profile (cycles scaled by the CPU clock).
Ticks cycles_to_ticks(const MachineProfile& profile, std::uint32_t cycles);

}  // namespace pc
