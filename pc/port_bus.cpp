#include "pc/port_bus.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

PortBus::PortBus() : table_(0x10000, nullptr), owner_(0x10000, 0), names_{""} {}

void PortBus::map(PortRange range, Device& device, std::string name) {
    names_.push_back(std::move(name));
    const auto id = static_cast<std::uint8_t>(names_.size() - 1);
    for (std::uint32_t p = range.first; p < static_cast<std::uint32_t>(range.first) + range.count;
         ++p) {
        if (table_[p]) {
            std::fprintf(stderr, "virtual PC wiring fault: port %04xh claimed by %s and %s\n", p,
                         names_[owner_[p]].c_str(), names_[id].c_str());
            std::abort();
        }
        table_[p] = &device;
        owner_[p] = id;
    }
}

}  // namespace pc
