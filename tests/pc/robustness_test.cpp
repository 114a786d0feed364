// The virtual PC refuses what it cannot build and never lets a loop wait for ever.
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/scripted_pc.h"

namespace {

TEST(MachineRobustness, DevicesClaimingOnePortAreRefusedWithBothNames) {
    struct Case {
        const char* profile;
        std::array<std::uint16_t, 4> lpt;
        const char* names;
    } const cases[] = {{"xt", {0x3bc, 0x3bc, 0, 0}, "LPT1 and by LPT2"},
                       {"msdos", {0x278, 0x378, 0, 0}, "by user port"},
                       {"xt", {0xffff, 0, 0, 0}, "FFFFh"}};
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.profile = c.profile;
        o.lpt_bases = c.lpt;
        pc::Machine m(o);
        ASSERT_TRUE(m.setup_error().has_value()) << c.names;
        EXPECT_NE(m.setup_error()->find(c.names), std::string::npos) << *m.setup_error();
    }
}

TEST(MachineRobustness, PollingAPortNoSignalReachesEndsAsIfCtrlWerePressed) {
    pc::MachineOptions o;  // an XT: 410h (the YES user port) is not connected to anything
    pc::Machine m(o);
    while (m.now() < 4 * pc::k_osc_hz) m.port_in(0x410);
    EXPECT_EQ(m.peek(0x40, 0x17) & 0x04, 0);
    while (m.now() < 6 * pc::k_osc_hz) m.port_in(0x410);
    EXPECT_EQ(m.peek(0x40, 0x17) & 0x04, 0x04);

    pc::Machine quiet(o);  // the cassette input on a silent deck is never cut short this way
    while (quiet.now() < 8 * pc::k_osc_hz) quiet.port_in(0x379);
    EXPECT_EQ(quiet.peek(0x40, 0x17) & 0x04, 0x04) << "no tape: the end-of-tape rule";
}

TEST(MachineRobustness, TimeMovesOnTheFastestCpu) {
    pc::MachineOptions o;
    o.cpu_khz = 1'000'000;
    pc::Machine m(o);
    const pc::Ticks before = m.now();
    m.port_in(0x379);
    m.loop_pass();
    EXPECT_GT(m.now(), before + 1);
}

}  // namespace
