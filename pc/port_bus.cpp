/*
 * Fills the table through which the bus finds the device for a port, and a parallel table of name
 * indexes that lets a clash name the earlier claimant.
 */
#include "pc/port_bus.h"

#include <cstdio>

namespace pc {

PortBus::PortBus() : table_(0x10000), owner_(0x10000), names_{""} {}

std::optional<std::string> PortBus::map(PortRange range, Device& device, std::string name) {
    if (static_cast<std::uint32_t>(range.first) + range.count > 0x10000)
        return name + " does not fit below port FFFFh";
    // The whole range is checked before anything is written, so a clash halfway through leaves the
    // tables and names unchanged.
    for (std::uint32_t p = range.first; p < static_cast<std::uint32_t>(range.first) + range.count;
         ++p) {
        if (table_[p]) {
            char text[160];
            std::snprintf(text, sizeof text, "port %04Xh is claimed by %s and by %s", p,
                          names_[owner_[p]].c_str(), name.c_str());
            return std::string(text);
        }
    }
    names_.push_back(std::move(name));
    const auto id = static_cast<std::uint8_t>(names_.size() - 1);
    for (std::uint32_t p = range.first; p < static_cast<std::uint32_t>(range.first) + range.count;
         ++p) {
        table_[p] = &device;
        owner_[p] = id;
    }
    return std::nullopt;
}

}  // namespace pc
