// System ports 61h and 62h (the 8255 peripheral interface on the PC and XT, the system
// control port on the AT).
//
// 61h (written):  bit 0 timer 2 gate   bit 1 speaker data   bit 3 cassette motor (0 = on)
// 61h (read):     the latched bits; AT class: bit 5 = timer 2 output (OUT2)
// 62h (read):     XT class: bit 5 = OUT2; CAS1 machines: bit 4 = cassette data in;
//                 bits 0-3 configuration switches
#pragma once

#include <cstdint>
#include <functional>

#include "pc/device.h"
#include "pc/machine_profile.h"
#include "pc/pit8253.h"
#include "pc/tape_deck.h"

namespace pc {

class SystemPorts final : public Device {
public:
    SystemPorts(VirtualClock& clock, Pit8253* pit, TapeDeck& deck, const MachineProfile& profile);

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    bool motor_on() const { return (latch_ & 0x08) == 0; }
    bool speaker_sounding() const { return (latch_ & 0x03) == 0x03; }
    std::uint8_t latch() const { return latch_; }
    // Called when a beep starts: the speaker sounds (gate and data on) a tone below 1 kHz.
    void set_speaker_listener(std::function<void()> listener) { speaker_ = std::move(listener); }
    // Called when the motor relay switches.
    void set_motor_listener(std::function<void(bool)> listener) { motor_ = std::move(listener); }

private:
    VirtualClock& clock_;
    Pit8253* pit_;
    TapeDeck& deck_;
    const MachineProfile& profile_;
    // Power-on: the cassette motor relay is open (bit 3 set). A recorder plays on its own
    // until the program first switches the relay (see Machine), so one on the printer-port
    // interface of a CAS1 machine is not held up by it.
    std::uint8_t latch_ = 0x08;
    std::function<void()> speaker_;
    std::function<void(bool)> motor_;
};

}  // namespace pc
