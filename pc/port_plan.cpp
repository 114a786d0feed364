/*
 * Turns a machine's profile and options into the port ranges its devices take, and tests those
 * ranges for clashes without building a device. port_plan fills in the ranges, claims lists those
 * present in a fixed order, and port_conflict walks that list and returns the first problem as
 * text. No state is kept between calls.
 */
#include "pc/port_plan.h"

#include <cstdio>

namespace pc {

namespace {

constexpr std::uint16_t k_default_user_in = 0x379;
constexpr std::uint16_t k_default_user_out = 0x378;

std::string port_text(std::uint32_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "%04Xh", static_cast<unsigned>(port));
    return text;
}

std::uint32_t end_of(PortRange r) { return static_cast<std::uint32_t>(r.first) + r.count; }

}  // namespace

std::vector<PortClaim> PortPlan::claims() const {
    std::vector<PortClaim> out;
    auto add = [&](const std::optional<PortRange>& r, std::string name) {
        if (r) out.push_back({*r, std::move(name)});
    };
    add(pit, "8253 timer");
    add(system_ports, "system ports");
    add(pic, "8259 interrupt controller");
    for (std::size_t i = 0; i < lpt.size(); ++i) add(lpt[i], "LPT" + std::to_string(i + 1));
    add(user_port_in, "user port input");
    add(user_port_out, "user port output");
    add(yes_registers, "YES peripheral registers");
    return out;
}

PortPlan port_plan(const MachineProfile& profile, const MachineOptions& options) {
    PortPlan plan;
    if (profile.has_pit) {
        plan.pit = PortRange{0x40, 4};
        plan.system_ports = PortRange{0x61, 2};
    }
    // A mask register at 22h stretches the claim to 20h-22h; any other nonzero port gives 20h-21h,
    // and 0 claims nothing.
    if (profile.imr_port)
        plan.pic = PortRange{0x20, static_cast<std::uint16_t>(profile.imr_port == 0x22 ? 3 : 2)};
    // A printer table in the options replaces the profile's whole table, so a 0 there removes a
    // printer the profile has.
    const auto lpt_bases = options.lpt_bases.value_or(profile.lpt_bases);
    for (std::size_t i = 0; i < lpt_bases.size(); ++i)
        if (lpt_bases[i]) plan.lpt[i] = PortRange{lpt_bases[i], 3};
    if (profile.has_universal_user_port) {
        const auto [in, out] = options.user_port.value_or(
            std::pair<std::uint16_t, std::uint16_t>{k_default_user_in, k_default_user_out});
        plan.user_port_in = PortRange{in, 1};
        plan.user_port_out = PortRange{out, 1};
    }
    if (profile.has_yes_registers) plan.yes_registers = PortRange{0x400, 0x20};
    return plan;
}

std::optional<std::string> port_conflict(const MachineOptions& options) {
    const MachineProfile* profile = find_profile(options.profile);
    if (!profile) return std::nullopt;  // the machine reports the unknown profile itself
    if (options.user_port && !profile->has_universal_user_port)
        return "the " + std::string(profile->name) + " machine has no user port";
    // Claim after claim, as the bus map takes them.
    std::vector<const PortClaim*> mapped;
    for (const PortClaim& c : port_plan(*profile, options).claims()) {
        if (end_of(c.range) > 0x10000) return c.name + " does not fit below port FFFFh";
        // With LPT1 at 378h (claiming 378h-37Ah) and the user input at its default 379h, the text
        // is "port 0379h is claimed by LPT1 and by user port input".
        for (std::uint32_t p = c.range.first; p < end_of(c.range); ++p)
            for (const PortClaim* m : mapped)
                if (p >= m->range.first && p < end_of(m->range))
                    return "port " + port_text(p) + " is claimed by " + m->name + " and by " +
                           c.name;
        // The pointer stays good because the loop keeps the claims vector alive and unchanged
        // until it ends.
        mapped.push_back(&c);
    }
    return std::nullopt;
}

}  // namespace pc
