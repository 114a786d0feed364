// A device on the port bus.
#pragma once

#include <cstdint>

namespace pc {

struct Device {
    virtual ~Device() = default;
    virtual std::uint8_t read(std::uint16_t port) = 0;
    virtual void write(std::uint16_t port, std::uint8_t value) = 0;
};

}  // namespace pc
