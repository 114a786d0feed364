// Machine profiles and the cost model of the virtual PC.
//
// The cost model
// --------------
// Virtual time advances only through platform calls, each charged a fixed number of CPU
// cycles of the profile, converted to oscillator ticks with the profile's CPU clock.
//
// * port_in_cycles: one polling pass of a measuring loop. Every polling loop of the program
//   is "IN AL,DX; TEST AL,mask; DEC CX; JZ done; CMP/JE back", and the port read is the only
//   platform call in it, so the port read is charged for the whole pass. On the 4.77 MHz 8088
//   of the XT class: IN from the I/O bus 12, TEST 5, DEC 3, JZ (not taken) 4, the flag
//   compare 4 and the taken jump back 15 cycles: about 43 cycles, 9.0 us. A 2400 Hz
//   half-wave (208 us; 248.5 timer periods of divisor 497) then spans 23 passes, of which the
//   measurement counts 22 (the first read only notes the starting level): the shipped
//   processing-speed value 22 is this profile's design point.
// * loop_pass_cycles: one pass of an empty count-down loop (DEC CX; JNZ): about half a
//   polling pass, 23 cycles. The software tone engine waits speed_value x 1.95 such passes
//   per 2400 Hz half-wave (43 passes x 23 cycles + one OUT = 210 us, 2,384 Hz), and
//   delay_units counts them too.
// * port_out_cycles: an OUT with its operand set-up, 12 cycles.
// * calibration_step_cycles (Work::calibration_step): the timer calibration does, between two
//   half-wave measurements, a far call and return of the measurement, the Ctrl test, the
//   32-bit pair sum and sum of the average and two 16-bit range compares: about 263 cycles on
//   the 8088 (55 us). The measurement that follows starts that much after the edge, so a
//   2400 Hz half-wave measures about 16 passes there; the calibration adds 3 and the
//   correction of small values another 3, which gives 22 again. This is the work the
//   calibration's fixed corrections were tuned for; without charging it the timer method
//   would land at 28, outside the band in which the reception thresholds (2.75 x s between
//   the short-long pair of 3 x 22 and the short pair of 2 x 22) still separate the pairs.
// * tick_loop_step_cycles (Work::tick_loop_step): one pass of the tick-counting loop besides
//   its port read: the increment of the pass counter in memory, the overflow compare, and
//   the loop condition over three flags of which one is a function call reading the BIOS
//   shift flags through a far pointer: about 183 cycles, so a pass takes 226 cycles
//   (47 us). The machines that use the tick method (Philips YES, universal MS-DOS) tick every
//   20 ms: 422 passes per tick, 422 div 18 = 23, minus 1 = 22.
// * Console output and file characters (fixed, not per profile): a character through the
//   video BIOS or the screen driver takes about 400 cycles, a character through a text
//   file's buffer about 60, and each 4,096-byte disk transfer 2 ms of disk time. They matter
//   only so that time passes while the program writes (keys pressed at a chosen moment then
//   arrive during a long transformation pass, for example).
//
// The AT class runs a 6 MHz 80286 whose faster instructions are offset by the I/O wait
// states of the AT bus (an IN takes about 1 us whatever the CPU): its polling pass is 54
// cycles, 9.0 us, so the shipped value works there too; a faster CPU (--cpu-khz) shortens
// every pass and makes calibrating necessary.

#include "pc/machine_profile.h"

namespace pc {

namespace {

constexpr std::array<std::uint16_t, 4> k_lpt1_only{0x378, 0, 0, 0};
constexpr std::array<std::uint16_t, 4> k_no_lpt{0, 0, 0, 0};

// clang-format off
constexpr std::array<MachineProfile, 6> k_profiles{{
    // name       description                                   kHz  in  out loop cal  tick model imr   timer-out            pit   cas1   lpt          yes    user   tick   yesword dvm
    {"xt",      "IBM XT class, 4.77 MHz 8088",                 4773, 43, 12, 23, 263, 183, 0xfe, 0x21, TimerOutPort::port_62h, true,  false, k_lpt1_only, false, false, 1820, 0,      3},
    {"pc",      "first IBM PC model, 4.77 MHz 8088, CAS1",     4773, 43, 12, 23, 263, 183, 0xff, 0x21, TimerOutPort::port_62h, true,  true,  k_lpt1_only, false, false, 1820, 0,      3},
    {"at",      "IBM AT class, 6 MHz 80286",                   6000, 54, 15, 29, 331, 230, 0xfc, 0x21, TimerOutPort::port_61h, true,  false, k_lpt1_only, false, false, 1820, 0,      3},
    {"advance", "Advance B class, 4.77 MHz 8088, CAS1",        4773, 43, 12, 23, 263, 183, 0xfe, 0x22, TimerOutPort::port_62h, true,  true,  k_lpt1_only, false, false, 1820, 0,      3},
    {"yes",     "Philips YES class, no readable 8253 output",  4773, 43, 12, 23, 263, 183, 0xfe, 0x00, TimerOutPort::none,     false, false, k_no_lpt,    true,  false, 5000, 0xa98a, 3},
    {"msdos",   "non-IBM MS-DOS machine with a user port",     4773, 43, 12, 23, 263, 183, 0x00, 0x21, TimerOutPort::none,     false, false, k_no_lpt,    false, true,  5000, 0,      3},
}};
// clang-format on

}  // namespace

std::span<const MachineProfile> machine_profiles() { return k_profiles; }

const MachineProfile* find_profile(std::string_view name) {
    for (const auto& p : k_profiles)
        if (p.name == name) return &p;
    return nullptr;
}

Ticks cycles_to_ticks(const MachineProfile& profile, std::uint32_t cycles) {
    const std::uint64_t hz = static_cast<std::uint64_t>(profile.cpu_khz) * 1000;
    const Ticks t = (static_cast<std::uint64_t>(cycles) * k_osc_hz + hz / 2) / hz;
    return t > 0 || cycles == 0 ? t : 1;  // time always moves, however fast the CPU
}

}  // namespace pc
