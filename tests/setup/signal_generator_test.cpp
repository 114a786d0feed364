// The 2400 Hz signal generator, checked on the recording it makes.

#include <gtest/gtest.h>

#include "setup/setup.h"
#include "setup_support.h"

namespace {

using setup_testing::contains;

struct GeneratorCase {
    const char* profile;
    bool soft_timer;  // force the software engine on an IBM machine
};

// On CAS1 port 62h carries both the cassette input and the timer output that the engine
// polls, so the deck holds a (silent) tape that outlasts the tone.
std::string silent_tape(const testing_support::TempDir& dir) {
    const std::string path = dir.file("silence.wav");
    setup_testing::write_tone(path, 0, 40.0, 8000);
    return path;
}

TEST(SignalGenerator, RecordsFullToneOnBothEngines) {
    for (const GeneratorCase c : {GeneratorCase{"xt", false}, GeneratorCase{"xt", true},
                                  GeneratorCase{"pc", false}, GeneratorCase{"yes", false}}) {
        testing_support::TempDir dir;
        const std::string out = dir.file("tone.wav");
        bool software = false;
        {
            const bool cas1 = std::string(c.profile) == "pc";
            auto pc = setup_testing::make_pc({.profile = c.profile,
                                              .keys = "\r",
                                              .tape_in = cas1 ? silent_tape(dir) : "",
                                              .tape_out = out});
            auto& p = pc->program();
            if (std::string(c.profile) == "pc") p.record.cas1_confirmed = 1;
            setup_testing::installed(p, c.profile);
            if (std::string(c.profile) == "pc") setup::select_cassette_port(p, 0);
            if (c.soft_timer) p.flags.soft_timer_mode = true;
            software = p.flags.soft_timer_mode || !p.flags.ibm_mode;
            setup::signal_generator(p);
            const std::string t = pc->transcript();
            EXPECT_TRUE(contains(t, "Signaal generator"));
            EXPECT_TRUE(contains(t, "Cassetteband schrijven ..."));
            pc->machine().finish();
        }
        const auto rec = setup_testing::read_recording(out);
        const std::size_t crossings = setup_testing::zero_crossings(rec);
        // 65,535 cycles: two crossings each (give or take the first and last edge).
        EXPECT_NEAR(static_cast<double>(crossings), 2.0 * 65535, 4) << c.profile << c.soft_timer;
        // 27.3 s at 2,400 Hz; the software engine is within a few per cent of it.
        EXPECT_NEAR(rec.seconds(), 27.3, 27.3 * 0.06) << c.profile << c.soft_timer;
        std::printf("[ generator ] %s %s: %zu crossings, %.2f s recorded (%.0f Hz)\n", c.profile,
                    software ? "software engine" : "timer engine", crossings, rec.seconds(),
                    crossings / 2.0 / rec.seconds());
    }
}

TEST(SignalGenerator, CtrlEndsItEarly) {
    for (const char* profile : {"xt", "yes"}) {
        testing_support::TempDir dir;
        const std::string out = dir.file("tone.wav");
        {
            auto pc = setup_testing::make_pc({.profile = profile,
                                              .keys = "\r",
                                              .timed_keys = {setup_testing::ctrl_c_at_seconds(3.0)},
                                              .tape_out = out});
            auto& p = pc->program();
            setup_testing::installed(p, profile);
            setup::signal_generator(p);
            EXPECT_EQ(pc->machine().peek(0x40, 0x17) & 0x04, 0);  // the Ctrl flag is cleared
            pc->machine().finish();
        }
        const auto rec = setup_testing::read_recording(out);
        const std::size_t crossings = setup_testing::zero_crossings(rec);
        EXPECT_LT(crossings, 2u * 2400 * 4) << profile;
        EXPECT_GT(crossings, 2u * 2400 * 1) << profile;
    }
}

}  // namespace
