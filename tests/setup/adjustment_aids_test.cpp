// The adjustment menu, the potentiometer aids and the pulse-width recorder.

#include <gtest/gtest.h>

#include "setup/setup.h"
#include "setup_support.h"
#include "tape/signal.h"

namespace {

using setup_testing::contains;

// Drives the adjustment menu, the two potentiometer aids and the pulse recorder on a scripted
// machine, with scripted keys for the user and a generated WAV file for the cassette. Each test
// installs a profile, calls one setup routine and then looks at what it left behind: the
// transcript, the top row of the screen, the program's record or the pulse buffer. top_row takes
// the first 80 characters of the screen text, the row in which the stability marks appear.
std::string top_row(testing_support::ScriptedPc& pc) {
    return pc.machine().screen_text().substr(0, 80);
}

TEST(AdjustmentMenu, ShowsItemsAndLeaves) {
    struct Case {
        const char* keys;
        int beeps;
    };
    // Both 0 and 9 are accepted without a beep, while x is no menu choice and gives exactly one.
    for (const Case c : {Case{"0\r", 0}, Case{"9\r", 0}, Case{"x\r", 1}}) {
        auto pc = setup_testing::make_pc({.keys = c.keys});
        setup_testing::installed(pc->program(), "xt");
        // The count is taken after the installation, so that only the menu's own beeps are
        // compared.
        const int bells = pc->machine().bell_count();
        setup::adjustment_menu(pc->program());
        const std::string t = pc->transcript();
        for (const char* e :
             {"     Afregelen van de cassette-interface.",
              "  1. Wijzig de huidige verwerkingssnelheid.",
              "     (alleen mogelijk voor echte IBM PC en compatibele systemen)",
              "      die zijn uitgerust met een CGA of MCA)",
              "  5. Beoordeel de pulsbreedte van het te lezen programma.\r\n\r\n\r\n     "})
            EXPECT_TRUE(contains(t, e)) << e;
        EXPECT_EQ(pc->machine().bell_count(), bells + c.beeps) << c.keys;
    }
}

TEST(AdjustmentMenu, ItemOneChangesTheSpeed) {
    // The keys choose item 1, give 40 as the new speed and leave the menu with 0.
    auto pc = setup_testing::make_pc({.keys = "1\r40\r0\r"});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    setup::adjustment_menu(p);
    EXPECT_EQ(p.record.speed_value, 40);
}

TEST(StabilityDisplay, BuiltInTolerancesAndSetTolerance) {
    // A clean 2400 Hz tone: successive half-waves are about equal. With the built-in upper
    // tolerance 0 a half-wave only gets "*" when it is longer than the one before.
    testing_support::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    setup_testing::write_tone(tone, 2400, 3.0);
    for (bool set : {false, true}) {
        // The timed Ctrl-C at one second ends the display while the three-second tone is still
        // playing, so silence after the tone cannot put other marks in the row.
        auto pc = setup_testing::make_pc(
            {.tape_in = tone, .timed_keys = {setup_testing::ctrl_c_at_seconds(1.0)}});
        auto& p = pc->program();
        setup_testing::installed(p, "xt");
        // A fresh state puts the tolerances back to their defaults, which the pass without
        // set_tolerance depends on. It has to come before that call, or the 5 would be wiped out
        // again.
        p.setup = setup::SetupState{};
        if (set) setup::set_tolerance(p, 5);
        // The display is called directly here, without the aid around it, so the test itself
        // enters transfer mode and selects the input bit, and undoes both in reverse order
        // afterwards.
        tape::enter_transfer_mode(p);
        tape::select_input_bit(p, true);
        setup::stability_display(p, p.record.cassette_in_port, 0xb800);
        tape::select_input_bit(p, false);
        tape::leave_transfer_mode(p);
        const std::string row = top_row(*pc);
        if (set)
            EXPECT_EQ(row, std::string(80, '*'));
        else
            EXPECT_NE(row, std::string(80, '*')) << row;
    }
}

TEST(StabilityAid, FillsTheTopRowOnATone) {
    struct Case {
        int hz;
        double potentiometer;
        char mark;
    };
    // A steady tone gives asterisks; silence, or a level the signal never reaches, hash marks.
    for (const Case c : {Case{2400, 0.0, '*'}, Case{0, 0.0, '#'}, Case{2400, 0.9, '#'}}) {
        // Declared before the machine and therefore destroyed after it, so the directory outlives
        // the machine that plays the tape from it.
        testing_support::TempDir dir;
        const std::string tone = dir.file("tone.wav");
        setup_testing::write_tone(tone, c.hz, 4.0);
        auto pc = setup_testing::make_pc({.keys = "\r",
                                          .tape_in = tone,
                                          .timed_keys = {setup_testing::ctrl_c_at_seconds(1.5)},
                                          .potentiometer = c.potentiometer});
        auto& p = pc->program();
        setup_testing::installed(p, "xt");
        setup::potentiometer_stability_aid(p);
        const std::string t = pc->transcript();
        EXPECT_TRUE(contains(t, "  Afregelhulp potmeter, BASICODE cassette-interface."));
        EXPECT_TRUE(contains(
            t, "alleen maar \"******\" in plaats van \"######\" zijn te zien. De gebruiker"));
        EXPECT_TRUE(contains(t, "Opdracht afbreken door een druk op de << Ctrl >> Toets."));
        EXPECT_TRUE(contains(t, "Start afregelhulp..."));
        EXPECT_EQ(top_row(*pc), std::string(80, c.mark)) << c.hz << " " << c.potentiometer;
    }
}

TEST(StabilityAid, RefusesWithoutScreen) {
    auto pc = setup_testing::make_pc({.keys = "\r"});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    // Segment 0 stands for a machine without a usable screen. The aid must notice this before its
    // start message, since it would have nowhere to show the marks.
    p.record.screen_segment = 0;
    setup::potentiometer_stability_aid(p);
    EXPECT_TRUE(contains(pc->transcript(), "Er is geen geschikte videokaart aanwezig..."));
    EXPECT_FALSE(contains(pc->transcript(), "Start afregelhulp"));
}

// The level aid's digits: what follows the last backspace is the level it showed last.
std::string level_digits(const std::string& t) {
    // If the start message is missing, find gives npos, the loop does not run and the result is
    // empty, which the size check in the test then reports.
    const auto start = t.find("Start afregeling ...   ");
    std::string digits;
    // Only the character right after a backspace is taken: "\b0\b0\b1" gives "001".
    for (std::size_t i = start; i < t.size(); ++i)
        if (t[i] == '\b' && i + 1 < t.size()) digits += t[i + 1];
    return digits;
}

TEST(LevelAid, ShowsTheInputLevelUntilAKey) {
    struct Case {
        const char* profile;
        bool alternative;
    };
    for (const Case c :
         {Case{"xt", false}, Case{"xt", true}, Case{"yes", false}, Case{"msdos", false}}) {
        testing_support::TempDir dir;
        const std::string tone = dir.file("tone.wav");
        setup_testing::write_tone(tone, 1200, 2.0);  // the aid samples it at every phase
        pc::MachineOptions o;
        o.profile = c.profile;
        o.tape_in = tone;
        // The machine's wiring and the program's alt_interface flag further down are set from the
        // same value; they must agree for the program to look for the signal where the machine
        // puts it.
        o.interface =
            c.alternative ? pc::InterfaceVariant::alternative : pc::InterfaceVariant::standard;
        // The key comes after one second of a two-second tone, so the levels shown until then are
        // samples of a moving signal and must include both 0 and 1.
        o.timed_keys = {{pc::ticks_from_ms(1000), " "}};
        testing_support::ScriptedPc pc(std::move(o));
        auto& p = pc.program();
        setup_testing::installed(p, c.profile);
        p.flags.alt_interface = c.alternative;
        setup::potentiometer_level_aid(p);
        const std::string t = pc.transcript();
        EXPECT_TRUE(contains(t, "getal net 0 wordt of net 1 wordt!")) << c.profile;
        EXPECT_TRUE(contains(t, "Een druk op een willekeurige toets beeindigt de afregel hulp."));
        const std::string digits = level_digits(t);
        EXPECT_GT(digits.size(), 10u) << c.profile;
        EXPECT_NE(digits.find('0'), std::string::npos) << c.profile << " " << digits;
        EXPECT_NE(digits.find('1'), std::string::npos) << c.profile << " " << digits;
        EXPECT_EQ(digits.find_first_not_of("01"), std::string::npos) << digits;
        EXPECT_FALSE(pc.machine().bios_key_waiting());  // the key that ended it is discarded
    }
}

TEST(LevelAid, RefusesWithoutPort) {
    auto pc = setup_testing::make_pc({.keys = "\r"});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    // Port -1 means that none is selected. It is set after installed(), so that a port chosen by
    // the installation does not remain in force.
    setup::select_cassette_port(p, -1);
    setup::potentiometer_level_aid(p);
    EXPECT_TRUE(contains(pc->transcript(), "Er is geen printerpoort geselecteerd ..."));
    EXPECT_FALSE(contains(pc->transcript(), "Start afregeling"));
}

TEST(PulseDialog, RecordsHalfWaveLengths) {
    testing_support::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    setup_testing::write_tone(tone, 2400, 2.0);
    // The first answer limits the recording to 32 pulses; the Returns after it answer the
    // remaining prompts.
    auto pc = setup_testing::make_pc({.keys = "32\r\r\r\r\r\r", .tape_in = tone});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    setup::pulse_dialog(p, 3);
    const std::string t = pc->transcript();
    EXPECT_TRUE(contains(t, "Lees een aantal pulsen vanaf de cassette."));
    EXPECT_TRUE(
        contains(t, "zullen de getoonde getallen altijd een waarde ongelijk 0 of 1 bezitten."));
    EXPECT_TRUE(contains(t, "Hoeveel pulsen wilt u maximaal lezen?"));
    EXPECT_TRUE(contains(t, "Geef een getal tussen 1 en 32767 (niets=512) "));
    EXPECT_TRUE(contains(t, "Het lezen van de pulsen kan beginnen."));
    // This must stop the test when it fails, because the loop below reads entries up to index 31.
    ASSERT_EQ(p.buffer.count(), 32);
    for (int i = 1; i < 32; ++i) {  // the first measurement starts somewhere in a half-wave
        // The bounds lie 3 to either side of 22, about what a 2400 Hz half-wave measures on this
        // profile.
        EXPECT_GE(p.buffer.bytes[i], 19) << i;
        EXPECT_LE(p.buffer.bytes[i], 25) << i;
    }
}

TEST(PulseDialog, ReadabilityTestTracesBits) {
    testing_support::TempDir dir;
    const std::string tape = dir.file("prog.wav");
    setup_testing::write_program_tape(tape, "A");
    auto pc = setup_testing::make_pc({.keys = "40\r\r\r\r\r\r", .tape_in = tape});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    setup::pulse_dialog(p, 2);
    EXPECT_TRUE(contains(pc->transcript(), "Test de leesbaarheid van een BASICODE programma."));
    ASSERT_EQ(p.buffer.count(), 40);
    // The first byte is 82h: bits 0,1,0,0,0,0,0,1 each after its pair sums, then FFh.
    std::vector<int> bits;
    int ff_at = -1;
    // Reading stops at the first FFh, the end of the first byte's trace. Before it, values of 0
    // and 1 are bits, and larger ones are pair sums, which are skipped.
    for (int i = 0; i < 40; ++i) {
        const int b = p.buffer.bytes[i];
        if (b == 0xff) {
            ff_at = i;
            break;
        }
        if (b <= 1) bits.push_back(b);
    }
    // The bits arrive lowest first: 82h is 10000010 in binary, read here from right to left.
    EXPECT_EQ(bits, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 1}));
    // Eight bits alone would put FFh at index 8, so a higher index shows that pair sums were
    // stored among them. It also fails when no FFh was found and ff_at is still -1.
    EXPECT_GT(ff_at, 8);
}

}  // namespace
