// Whole sessions on machines without a usable cassette input: the aids that wait for a
// signal refuse at once instead of polling an unconnected port until Ctrl, and the program
// in the buffer stays.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "setup_support.h"
#include "support/scripted_pc.h"

namespace {

using setup_testing::contains;

struct NoPortCase {
    const char* name;
    const char* profile;
    std::optional<std::array<std::uint16_t, 4>> lpt_bases;
};

// The keys from the main menu to the aid and, after its refusal, back to the main menu.
struct Aid {
    const char* name;
    const char* keys;
};

TEST(NoCassettePort, SignalAidsRefuseAndKeepTheBuffer) {
    const NoPortCase machines[] = {
        {"msdos", "msdos", std::nullopt},
        {"xt without printer ports", "xt", std::array<std::uint16_t, 4>{0, 0, 0, 0}},
    };
    const Aid aids[] = {
        {"readability test", "T\r\r"},
        {"stability aid", "6\r3\r3\r\r0\r0\r"},
        {"pulse recorder", "6\r3\r5\r\r0\r0\r"},
    };
    for (const NoPortCase& m : machines) {
        for (const Aid& aid : aids) {
            SCOPED_TRACE(std::string(m.name) + ", " + aid.name);
            pc::MachineOptions o;
            o.profile = m.profile;
            o.lpt_bases = m.lpt_bases;
            o.params = {"/INIT"};
            // Load a program, run the aid, show the buffer, leave the menus, stop. A guard
            // Ctrl long after the end keeps a regression from waiting for ever.
            o.key_script = std::string("\r\rL\rPROG.BAS\r") + aid.keys + "A\r\r\r\r0\r";
            o.timed_keys = {setup_testing::ctrl_c_at_seconds(600)};
            testing_support::ScriptedPc pc(std::move(o));
            testing_support::write_file(pc.dir_file("PROG.BAS"), "10 PRINT \"HALLO\"\r\n");
            EXPECT_EQ(pc.run(), 0);
            const std::string t = pc.transcript();
            EXPECT_TRUE(contains(t, "De data invoer poort is incorrect!!!"));
            EXPECT_FALSE(contains(t, "Cassetteband lezen ..."));
            EXPECT_FALSE(contains(t, "Start afregelhulp..."));
            EXPECT_FALSE(contains(t, "Hoeveel pulsen wilt u maximaal lezen?"));
            EXPECT_TRUE(contains(t, "10 PRINT \"HALLO\""));
        }
    }
}

}  // namespace
