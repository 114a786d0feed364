// A parallel printer port: data (base), status (base + 1) and control (base + 2) registers.
// Whatever is plugged in implements LptPeripheral.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/device.h"
#include "pc/types.h"

namespace pc {

// Status register (base + 1), as read:
//   bit 7 BUSY (pin 11, inverted)  bit 6 ACK (pin 10)  bit 5 PAPER END (pin 12)
//   bit 4 SELECT (pin 13)          bit 3 ERROR (pin 15) bits 2-0 unused (read 1)
// Control register (base + 2): bit 0 STROBE, 1 AUTO FEED, 2 INIT, 3 SELECT IN.
class LptPeripheral {
public:
    virtual ~LptPeripheral() = default;
    // The status register's value as the peripheral drives its lines at time `now`.
    virtual std::uint8_t status_lines(Ticks now) = 0;
    // The data register was written at time `now`.
    virtual void data_out(std::uint8_t value, Ticks now) = 0;
    virtual void control_out(std::uint8_t /*value*/, Ticks /*now*/) {}
};

class LptPort final : public Device {
public:
    LptPort(VirtualClock& clock, std::uint16_t base) : clock_(clock), base_(base) {}
    void plug(LptPeripheral* peripheral) { peripheral_ = peripheral; }
    std::uint16_t base() const { return base_; }

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

private:
    VirtualClock& clock_;
    std::uint16_t base_;
    LptPeripheral* peripheral_ = nullptr;
    std::uint8_t data_ = 0;
    std::uint8_t control_ = 0x0c;
};

}  // namespace pc
