// The user port of a machine in the universal MS-DOS mode: one input address whose bits
// the cassette interface drives (its comparator on bit 4, as on the printer port's status
// register) and one output address whose bits D0-D3 drive the recorder.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/device.h"
#include "pc/lpt.h"

namespace pc {

class UserPort final : public Device {
public:
    UserPort(VirtualClock& clock, std::uint16_t in_port, std::uint16_t out_port,
             LptPeripheral& peripheral)
        : clock_(clock), in_port_(in_port), out_port_(out_port), peripheral_(peripheral) {}

    std::uint8_t read(std::uint16_t port) override {
        return port == in_port_ ? peripheral_.status_lines(clock_.now()) : out_;
    }
    void write(std::uint16_t port, std::uint8_t value) override {
        if (port != out_port_) return;
        out_ = value;
        peripheral_.data_out(value, clock_.now());
    }

private:
    VirtualClock& clock_;
    std::uint16_t in_port_;
    std::uint16_t out_port_;
    LptPeripheral& peripheral_;
    std::uint8_t out_ = 0;
};

}  // namespace pc
