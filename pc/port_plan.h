// Which ports each device of a machine occupies, worked out from its profile and options
// before anything is built: the machine wires its devices from this plan, and a host can
// refuse an address that collides (a printer port or user port on the timer, say) with a
// message of its own before it starts the machine.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/machine_profile.h"
#include "pc/port_bus.h"

namespace pc {

struct PortClaim {
    PortRange range;
    std::string name;  // as in the bus map's messages: "8253 timer", "LPT1", ...
};

struct PortPlan {
    std::optional<PortRange> pit;
    std::optional<PortRange> system_ports;
    std::optional<PortRange> pic;
    std::array<std::optional<PortRange>, 4> lpt;  // by the BIOS table's order; none for 0
    std::optional<PortRange> user_port_in;
    std::optional<PortRange> user_port_out;  // its own address (the input's collides)
    std::optional<PortRange> yes_registers;

    // Every claim in wiring order.
    std::vector<PortClaim> claims() const;
};

PortPlan port_plan(const MachineProfile& profile, const MachineOptions& options);

// What keeps the machine of `options` from being built out of its ports, nothing when it
// can be: a port that two devices claim, a range past FFFFh, or a user port given to a
// machine that has none. The text names the port and both claimants.
std::optional<std::string> port_conflict(const MachineOptions& options);

}  // namespace pc
