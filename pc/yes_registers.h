// The peripheral registers of the Philips YES at its I/O base (400h) and its user port.
//
//   +06h, +08h  peripheral control registers (read/write; the program saves and sets them)
//   +0Ah        interrupt enable register: bit n set = interrupt n (INT 40h + n) active
//   +0Ch        interrupt reset register: writing a bit disables that interrupt
//   +10h        user port input: bit 4 = cassette comparator
//   +12h        user port output: D0-D3 drive the cassette output
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/device.h"
#include "pc/tape_deck.h"

namespace pc {

class YesRegisters final : public Device {
public:
    YesRegisters(VirtualClock& clock, TapeDeck& deck, std::uint16_t base)
        : clock_(clock), deck_(deck), base_(base) {}

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    bool interrupt_enabled(int n) const { return (enable_ >> n) & 1; }

private:
    VirtualClock& clock_;
    TapeDeck& deck_;
    std::uint16_t base_;
    std::uint8_t reg6_ = 0x45;
    std::uint8_t reg8_ = 0x21;
    std::uint8_t enable_ = 0x13;  // timer 1, keyboard, serial receive
    std::uint8_t out_ = 0;
};

}  // namespace pc
