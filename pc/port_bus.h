// The I/O port bus: devices register port ranges; an unmapped port reads FFh and ignores
// writes (and is counted, so tests can see it).
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/detail/zeroed_array.h"
#include "pc/device.h"

namespace pc {

struct PortRange {
    std::uint16_t first;
    std::uint16_t count;
};

class PortBus {
public:
    PortBus();
    // Maps a range to a device. Two devices claiming one port (or a range past FFFFh) is a
    // wiring fault: nothing is mapped and the text names both.
    std::optional<std::string> map(PortRange range, Device& device, std::string name);

    std::uint8_t read(std::uint16_t port) {
        Device* d = table_[port];
        if (d) return d->read(port);
        ++unmapped_reads_;
        return 0xff;
    }
    void write(std::uint16_t port, std::uint8_t value) {
        if (Device* d = table_[port]) d->write(port, value);
    }
    std::uint64_t unmapped_reads() const { return unmapped_reads_; }

private:
    detail::ZeroedArray<Device*> table_;
    detail::ZeroedArray<std::uint8_t> owner_;
    std::vector<std::string> names_;
    std::uint64_t unmapped_reads_ = 0;
};

}  // namespace pc
