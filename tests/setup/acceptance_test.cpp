// The start-up port check seen from outside, on machines with several printer ports.
#include <gtest/gtest.h>

#include "frame/program.h"
#include "setup/setup.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::ScriptedPc;

// The stored selection keeps its number; its addresses follow the BIOS printer table, so the
// port that is shown as selected is the one that is used.
TEST(StartUpPortCheck, SelectedPrinterPortAtItsPresentAddress) {
    struct Case {
        std::array<std::uint16_t, 4> lpt;
        std::int16_t stored;
        std::int16_t selected;
        std::uint16_t out_port;
        const char* shown;
    } const cases[] = {
        {{0x3bc, 0x378, 0, 0}, 1, 1, 0x3bc, "Cassettepoort LPT1 is geselecteerd.\r\n"},
        {{0x378, 0x278, 0, 0}, 2, 2, 0x278, "Cassettepoort LPT2 is geselecteerd.\r\n"},
        {{0x378, 0x278, 0, 0}, 3, 1, 0x378, "Cassettepoort LPT1 is geselecteerd.\r\n"},
        {{0x378, 0x278, 0x3bc, 0}, 1, 1, 0x378, "Cassettepoort LPT1 is geselecteerd.\r\n"},
    };
    for (const auto& c : cases) {
        pc::MachineOptions o;
        o.lpt_bases = c.lpt;
        ScriptedPc pc(o);
        frame::Program& p = pc.program();
        p.record.cassette_port = c.stored;
        setup::check_ports_at_startup(p);
        EXPECT_EQ(p.record.cassette_port, c.selected) << c.stored;
        EXPECT_EQ(p.record.cassette_out_port, c.out_port) << c.stored;
        EXPECT_EQ(p.record.cassette_in_port, c.out_port + 1) << c.stored;
        EXPECT_EQ(pc.transcript(), c.shown);
    }
}

}  // namespace
