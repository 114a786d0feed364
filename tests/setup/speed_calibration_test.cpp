// The processing-speed value: tolerance, the timer and tick methods, the typed value, and
// that a calibrated value makes tapes read and write on a machine of another CPU speed.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "setup/setup.h"
#include "setup_support.h"
#include "support/forwarding_platform.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace {

using setup_testing::contains;

// The tolerance is a ninth of the speed value, kept within 5 to 11: 63 gives 7, 26 would give 2
// and becomes 5, 200 would give 22 and becomes 11. The same number goes into all three fields.
TEST(Tolerance, FollowsTheSpeedValue) {
    struct Case {
        std::uint16_t speed;
        std::uint16_t tolerance;
    };
    for (const Case c :
         {Case{22, 5}, Case{26, 5}, Case{63, 7}, Case{99, 11}, Case{200, 11}, Case{11, 5}}) {
        auto pc = setup_testing::make_pc({});
        auto& p = pc->program();
        p.record.speed_value = c.speed;
        setup::apply_tolerance(p);
        EXPECT_EQ(p.setup.calibration_tolerance, c.tolerance) << c.speed;
        EXPECT_EQ(p.setup.stability_lower, c.tolerance) << c.speed;
        EXPECT_EQ(p.setup.stability_upper, c.tolerance) << c.speed;
    }
}

// Low measurements are raised, by 3 at 10 and 23 and by 2 at 30, while 63 stays as it is. The
// corrected value v then sets the long threshold to 2v + v/2 + v/4 in whole numbers: 26 gives 52 +
// 13 + 6 = 71. The values -1 and 0 mean no usable measurement and must change nothing.
TEST(AdjustMeasuredSpeed, CorrectsAndApplies) {
    struct Case {
        std::int16_t in;
        std::int16_t out;
        std::uint16_t long_threshold;  // 0: thresholds unchanged
    };
    for (const Case c : {Case{23, 26, 71}, Case{63, 63, 172}, Case{10, 13, 35}, Case{30, 32, 88},
                         Case{-1, -1, 0}, Case{0, 0, 0}}) {
        auto pc = setup_testing::make_pc({});
        auto& p = pc->program();
        // Kept for the -1 and 0 cases, where the threshold has to stay at whatever the program
        // started with.
        const std::uint16_t before = p.tape.reception.long_pair_threshold;
        std::int16_t v = c.in;
        setup::adjust_measured_speed(p, v);
        EXPECT_EQ(v, c.out) << c.in;
        EXPECT_EQ(p.tape.reception.long_pair_threshold,
                  c.long_threshold ? c.long_threshold : before)
            << c.in;
    }
}

// A platform whose timer output (bit 5 of 62h) changes after scripted numbers of polling
// passes, so that each timer half-period measurement returns exactly one scripted length.
class ScriptedTimer final : public testing_support::ForwardingPlatform {
public:
    explicit ScriptedTimer(pc::Machine& m) : ForwardingPlatform(m) {}
    // Queues repeat half-periods of l polling passes; calls add up in order.
    void length(std::uint16_t l, int repeat = 1) { lengths_.insert(lengths_.end(), repeat, l); }
    // Number of the read of port 62h at which Ctrl appears pressed. The default -1 never matches,
    // because reads_ counts up from 1.
    int ctrl_after_reads = -1;

    // Only port 62h is scripted; the other ports reach the simulated machine, so the gate and
    // speaker bits of 61h can be checked there. After the read that shows an edge, the level holds
    // for l more reads before the next edge.
    std::uint8_t port_in_slow(std::uint16_t port) override {
        if (port != 0x62) return machine_.port_in(port);
        // Sets the Ctrl bit in the BIOS keyboard flags at 40:17, the place where the measurement
        // looks for an abort.
        if (++reads_ == ctrl_after_reads)
            machine_.poke(0x40, 0x17, machine_.peek(0x40, 0x17) | 0x04);
        // The first length is fetched at the first read and not in the constructor, because the
        // test fills the queue after constructing the timer.
        if (first_) {
            first_ = false;
            countdown_ = next();
        }
        // With lengths 2 and 3 queued, reads 1 and 2 are low, read 3 shows the rising edge, reads
        // 4 to 6 stay high and read 7 shows the falling edge.
        if (countdown_ == 0) {
            high_ = !high_;
            countdown_ = next();
        } else {
            --countdown_;
        }
        return high_ ? 0x20 : 0x00;
    }

private:
    std::uint32_t next() {
        if (lengths_.empty()) return 2000;  // no edge: the measurement gives up
        const std::uint16_t l = lengths_.front();
        lengths_.pop_front();
        return l;
    }
    std::deque<std::uint16_t> lengths_;
    bool first_ = true;
    bool high_ = false;
    std::uint32_t countdown_ = 0;
    int reads_ = 0;
};

TEST(CalibrateWithTimer, AveragesStablePeriodsAndRoundsHalfUp) {
    pc::Machine m(pc::MachineOptions{});
    ScriptedTimer timer(m);
    // Two measurements settle the period, then 100 samples alternate 19 and 20: sum 1950.
    for (int i = 0; i < 51; ++i) timer.length(19), timer.length(20);
    frame::Program p(timer);
    // The average 1950 / 100 = 19.5 rounds up to 20, which the correction for low measurements
    // raises to 23. Rounding down would end at 22.
    EXPECT_EQ(setup::calibrate_with_timer(p, 0x62, 100), 23);
    // The last two terms are 23 / 2 = 11 and 23 / 4 = 5. The 5 is not the tolerance, which merely
    // happens to be equal here.
    EXPECT_EQ(p.tape.reception.long_pair_threshold, 2 * 23 + 11 + 5);  // applied
    EXPECT_EQ(m.port_in(0x61) & 0x03, 0);                              // gate and speaker off again
}

// Samples from before a disturbance must not count. Were the 58 samples of 30 kept and filled up
// with 42 of 16, the average would be about 24; starting afresh gives 16, corrected to 19. The 104
// lengths cover settling again and 100 new samples.
TEST(CalibrateWithTimer, DisturbedPeriodRestartsTheAverage) {
    pc::Machine m(pc::MachineOptions{});
    ScriptedTimer timer(m);
    timer.length(30, 60);   // 58 stable samples of 30 ...
    timer.length(80);       // ... a disturbance ...
    timer.length(16, 104);  // ... and the series starts again with 16
    frame::Program p(timer);
    EXPECT_EQ(setup::calibrate_with_timer(p, 0x62, 100), 19);
}

TEST(CalibrateWithTimer, CtrlAbortGivesMinusOne) {
    pc::Machine m(pc::MachineOptions{});
    ScriptedTimer timer(m);
    timer.length(20, 500);
    // At 21 reads per half-period, read 300 falls in about the 15th, long before the 100 samples
    // are complete.
    timer.ctrl_after_reads = 300;
    frame::Program p(timer);
    const std::uint16_t before = p.tape.reception.long_pair_threshold;
    EXPECT_EQ(setup::calibrate_with_timer(p, 0x62, 100), -1);
    // An aborted measurement must leave the old thresholds in use, clear the Ctrl flag so that it
    // does not abort the next action, and switch the timer gate and speaker off just as a normal
    // end does.
    EXPECT_EQ(p.tape.reception.long_pair_threshold, before);
    EXPECT_EQ(m.peek(0x40, 0x17) & 0x04, 0);
    EXPECT_EQ(m.port_in(0x61) & 0x03, 0);
}

// Runs the measuring dialogue of the profile and returns the value it shows.
int calibrated_value(const char* profile, std::optional<std::uint32_t> cpu_khz,
                     std::string* transcript = nullptr) {
    // These two profiles use the tick method, which first shows a warning. Their keys therefore
    // start with j to go on; the timer method needs one Enter.
    const bool tick = std::string(profile) == "yes" || std::string(profile) == "msdos";
    auto pc = setup_testing::make_pc(
        {.profile = profile, .keys = tick ? "j\r\r" : "\r", .cpu_khz = cpu_khz});
    auto& p = pc->program();
    setup_testing::installed(p, profile);
    setup::special_speed_dialog(p);
    const std::string t = pc->transcript();
    if (transcript) *transcript = t;
    const auto at = t.find("De verwerkingssnelheid is ");
    // No value was shown. -1000 lies far outside the ranges the callers accept, so their checks
    // fail instead of passing by accident.
    if (at == std::string::npos) return -1000;
    // The searched phrase is 26 characters long, so the number starts right behind it; std::stoi
    // stops at the first character that is not a digit.
    return std::stoi(t.substr(at + 26));
}

// Without a cpu_khz each profile runs at its own clock, where timer and tick methods alike have to
// come within 2 of the shipped value 22.
TEST(SpeedDialog, EveryMethodLandsNearTheDesignPoint) {
    for (const char* profile : {"xt", "pc", "at", "advance", "yes", "msdos"}) {
        std::string t;
        const int v = calibrated_value(profile, std::nullopt, &t);
        EXPECT_GE(v, 20) << profile << "\n" << t;
        EXPECT_LE(v, 24) << profile << "\n" << t;
        std::printf("[ calibrated ] %-8s %d\n", profile, v);
    }
}

TEST(SpeedDialog, FasterCpuGivesALargerValue) {
    for (const char* profile : {"xt", "at", "yes"}) {
        const int base = calibrated_value(profile, std::nullopt);
        const int fast = calibrated_value(profile, 8000);
        const auto& profile_khz = pc::find_profile(profile)->cpu_khz;
        // The value counts polling passes in a fixed time, so it should grow with the clock: a
        // base of 22 on a 4,000 kHz profile would give 44 at 8,000. The margin of 15 per cent
        // leaves room for rounding and for the correction, which raises low values but not 63.
        const double expected = base * 8000.0 / profile_khz;
        EXPECT_NEAR(fast, expected, expected * 0.15) << profile;
        std::printf("[ calibrated ] %-8s at 8 MHz: %d\n", profile, fast);
    }
}

TEST(SpeedDialog, TimerMethodStoresTheValueWithItsTolerance) {
    auto pc = setup_testing::make_pc({.keys = "\r", .cpu_khz = 9000});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    setup::speed_dialog(p, 0);
    const std::string t = pc->transcript();
    EXPECT_TRUE(contains(t, "Afregeling leesprogramma op verwerkingssnelheid."));
    EXPECT_TRUE(contains(t, "Ingeval van problemen dient men de Control-Break in te drukken"));
    // The shipped 22 would fail this, so the dialogue must really have stored its measurement.
    EXPECT_GT(p.record.speed_value, 30);
    EXPECT_EQ(p.setup.calibration_tolerance,
              static_cast<std::uint16_t>(std::clamp(p.record.speed_value / 9, 5, 11)));
    // The interrupt mask is back as it was.
    EXPECT_EQ(pc->machine().port_in(0x21), p.record.saved_imr);
}

TEST(SpeedDialog, UnsuitableValueIsExplained) {
    // Far too slow or far too fast a CPU: the value falls outside 11 to 254.
    for (std::uint32_t khz : {1000u, 70000u}) {
        auto pc = setup_testing::make_pc({.keys = "\r", .cpu_khz = khz});
        auto& p = pc->program();
        setup_testing::installed(p, "xt");
        setup::speed_dialog(p, 0);
        const std::string t = pc->transcript();
        EXPECT_TRUE(contains(t, "De gelezen waarde voor de pulsbreedte is ongeschikt."))
            << khz << t;
        EXPECT_TRUE(contains(t, "is, bijvoorbeeld een klokfrequentie van meer dan 9.5 MHz bezit."));
        // A rejected measurement is explained but not stored; the shipped value stays in the
        // record.
        EXPECT_EQ(p.record.speed_value, 22) << khz;
    }
}

TEST(SpecialSpeedDialog, WarnsBeforeTheTickMethod) {
    struct Case {
        const char* keys;
        bool measured;
    };
    // Both j and y go on to the measurement, with two more Enters for the prompts that follow. A
    // bare Enter takes the default N and ends without showing a value.
    for (const Case c : {Case{"j\r\r", true}, Case{"y\r\r", true}, Case{"\r", false}}) {
        auto pc = setup_testing::make_pc({.profile = "yes", .keys = c.keys});
        auto& p = pc->program();
        setup_testing::installed(p, "yes");
        const int bells = pc->machine().bell_count();
        setup::special_speed_dialog(p);
        const std::string t = pc->transcript();
        EXPECT_TRUE(contains(t, "Speciale verwerkingssnelheid berekening"));
        EXPECT_TRUE(contains(t, "van de 20 ms tijd interrupt (INT 1C). Dit betekent dat deze"));
        EXPECT_TRUE(contains(t, "Wilt u de opdracht vervolgen? Type j/N: "));
        // At least three beeps belong to the warning; later steps may add more, hence no exact
        // count.
        EXPECT_GE(pc->machine().bell_count(), bells + 3);
        EXPECT_EQ(contains(t, "De verwerkingssnelheid is "), c.measured) << c.keys;
    }
}

TEST(SpecialSpeedDialog, WithoutBiosOnlyBeeps) {
    auto pc = setup_testing::make_pc({.profile = "msdos"});
    auto& p = pc->program();
    setup_testing::installed(p, "msdos");
    // Withdrawn after installed(), so that just the dialogue runs without BIOS access. It has to
    // return after one beep, before its title, and no keys are scripted for it.
    p.flags.may_use_bios = false;
    const int bells = pc->machine().bell_count();
    setup::special_speed_dialog(p);
    EXPECT_EQ(pc->machine().bell_count(), bells + 1);
    EXPECT_FALSE(contains(pc->transcript(), "Speciale"));
}

// Both limits, 11 and 254, are accepted; 10, 255 and text are refused and leave 22 in place. The
// refused cases have a second Enter for the message. An empty answer also keeps 22, but without
// calling the input wrong.
TEST(ChangeSpeedDialog, TypedValues) {
    struct Case {
        const char* keys;
        std::uint16_t speed;
        bool refused;
    };
    const Case cases[] = {
        {"30\r", 30, false},  {"11\r", 11, false},   {"254\r", 254, false}, {"255\r\r", 22, true},
        {"10\r\r", 22, true}, {"abc\r\r", 22, true}, {"\r", 22, false},
    };
    for (const Case& c : cases) {
        auto pc = setup_testing::make_pc({.keys = c.keys});
        auto& p = pc->program();
        setup_testing::installed(p, "xt");
        setup::change_speed_dialog(p);
        const std::string t = pc->transcript();
        EXPECT_TRUE(
            contains(t, "Het programma is geinstalleerd met de verwerkingssnelheid 22\r\n"));
        EXPECT_TRUE(contains(t, "Geef voor wijziging een getal (11 - 254), anders een return >> "));
        EXPECT_EQ(p.record.speed_value, c.speed) << c.keys;
        EXPECT_EQ(contains(t, "Geen wijziging, onjuiste invoer..."), c.refused) << c.keys;
    }
}

// Reads a program from the tape image; returns the buffer text.
std::string read_back(const char* profile, std::optional<std::uint32_t> cpu_khz,
                      std::uint16_t speed, const std::string& tape) {
    auto pc = setup_testing::make_pc(
        {.profile = profile, .keys = "\r\r", .tape_in = tape, .cpu_khz = cpu_khz});
    auto& p = pc->program();
    // The speed must be in the record before installed(), which turns it into the reading
    // thresholds. Setting it afterwards would read the tape with the thresholds of the shipped
    // value.
    p.record.speed_value = speed;
    setup_testing::installed(p, profile);
    // The machine throws ScriptEnded when the program wants a key and none is left. Catching it
    // here adds the transcript to the failure and still returns what was read. It also means that
    // the read expected to go wrong has to finish within the two Enters.
    try {
        tape::read_program_from_tape(p);
    } catch (const pc::ScriptEnded&) {
        ADD_FAILURE() << profile << ": the read asked for more keys\n" << pc->transcript();
    }
    return std::string(p.buffer.bytes.begin(), p.buffer.bytes.begin() + p.buffer.count());
}

TEST(CalibratedSpeed, MakesTapesWorkOnAFasterMachine) {
    // Lines end in a bare carriage return, as the comparison is with the raw bytes of the program
    // buffer.
    const std::string text = "10 PRINT \"CALIBRATED\"\r20 GOTO 10\r";
    testing_support::TempDir dir;
    const std::string reference = dir.file("reference.wav");
    setup_testing::write_program_tape(reference, text);

    for (const char* profile : {"xt", "at", "yes", "msdos"}) {
        const std::uint32_t khz = 8000;
        // The shipped value does not fit the faster machine ...
        EXPECT_NE(read_back(profile, khz, 22, reference), text) << profile;
        // ... the calibrated value does, for a reference tape and for its own recording.
        const int speed = calibrated_value(profile, khz);
        // Must stop the test here: the value is cast to an unsigned 16-bit number below, and -1000
        // would turn into 64536.
        ASSERT_GE(speed, 11) << profile;
        EXPECT_EQ(read_back(profile, khz, static_cast<std::uint16_t>(speed), reference), text)
            << profile;

        const std::string own = dir.file(std::string(profile) + "-own.wav");
        {
            auto pc = setup_testing::make_pc(
                {.profile = profile, .keys = "\r\r", .tape_out = own, .cpu_khz = khz});
            auto& p = pc->program();
            p.record.speed_value = static_cast<std::uint16_t>(speed);
            setup_testing::installed(p, profile);
            // The text goes straight into the buffer, moving buffer_end along with each character,
            // so the recording does not depend on a load from tape or disk.
            for (char c : text) p.buffer.at(p.buffer.buffer_end++) = static_cast<std::uint8_t>(c);
            tape::write_program_to_tape(p);
            // Finish the machine inside this block, so that the recording is complete and its
            // writer gone before read_back() opens the file.
            pc->machine().finish();
        }
        EXPECT_EQ(read_back(profile, khz, static_cast<std::uint16_t>(speed), own), text) << profile;
    }
}

}  // namespace

namespace {

TEST(CalibratedSpeed, TypedValueWorksToo) {
    const std::string text = "10 REM TYPED\r";
    testing_support::TempDir dir;
    const std::string reference = dir.file("reference.wav");
    setup_testing::write_program_tape(reference, text);
    // The keys are the typed value with its Enter, then two Enters for the tape read.
    auto pc = setup_testing::make_pc({.keys = "37\r\r\r", .tape_in = reference, .cpu_khz = 8000});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    // installed() is not called again after this, so the dialogue itself must bring the typed
    // value into effect: storing 37 in the record alone would leave the read working with the
    // thresholds for 22.
    setup::change_speed_dialog(p);
    ASSERT_EQ(p.record.speed_value, 37);
    tape::read_program_from_tape(p);
    EXPECT_EQ(std::string(p.buffer.bytes.begin(), p.buffer.bytes.begin() + p.buffer.count()), text)
        << pc->transcript();
}

}  // namespace
