// The options menu, the cassette-port selection and the format selection.

#include <gtest/gtest.h>

#include "setup/setup.h"
#include "setup_support.h"

namespace {

using setup_testing::contains;

TEST(OptionsMenu, ListsItemsAndLeavesOnZeroOrNine) {
    for (const char* keys : {"0\r", "9\r"}) {
        auto pc = setup_testing::make_pc({.keys = keys});
        setup_testing::installed(pc->program(), "xt");
        // Counted after installed(), so a beep from the start-up port check cannot upset the
        // comparison below.
        const int bells = pc->machine().bell_count();
        setup::options_menu(pc->program());
        const std::string t = pc->transcript();
        EXPECT_TRUE(contains(t, "    Opties BASICODE-3 interface"));
        EXPECT_TRUE(
            contains(t, " 1. Selecteer de cassettepoort\r\n\r\n 2. Selecteer de BASICODE-1 optie"));
        EXPECT_TRUE(contains(t, " E. Wijzig de foutafhandeling in \"Lees een databestand\"\r\n"));
        EXPECT_FALSE(contains(t, " 4. Schrijf"));
        EXPECT_EQ(pc->machine().bell_count(), bells);
    }
}

TEST(OptionsMenu, InstallModeShowsHiddenItems) {
    auto pc = setup_testing::make_pc({.keys = "0\r"});
    pc->program().flags.install_mode = true;
    setup::options_menu(pc->program());
    const std::string t = pc->transcript();
    EXPECT_TRUE(contains(t, " 3. Afregelen van de cassette-interface"));
    EXPECT_TRUE(contains(t, " 4. Schrijf de huidige installatiewaarden naar TOONWERK.EXE"));
    EXPECT_TRUE(contains(t, " S. Genereer 2400 Hz signaal"));
    EXPECT_FALSE(contains(t, " I."));
}

TEST(OptionsMenu, WrongKeysBeepAndLeave) {
    // x leaves with a beep; 4 and I beep outside install mode and the menu comes back.
    struct Case {
        const char* keys;
        int menus;
    };
    // The second answer 0 is there for the menu that returns after 4 or i; x needs none, because
    // it leaves at once.
    for (const Case c : {Case{"x\r", 1}, Case{"4\r0\r", 2}, Case{"i\r0\r", 2}}) {
        auto pc = setup_testing::make_pc({.keys = c.keys});
        setup_testing::installed(pc->program(), "xt");
        const int bells = pc->machine().bell_count();
        setup::options_menu(pc->program());
        EXPECT_EQ(pc->machine().bell_count(), bells + 1) << c.keys;
        const std::string t = pc->transcript();
        int menus = 0;
        // Each menu prints its title once, so the titles in the transcript count the menus. The
        // search resumes one past the last match, or it would find the same title for ever.
        for (std::size_t at = t.find("Opties BASICODE-3"); at != std::string::npos;
             at = t.find("Opties BASICODE-3", at + 1))
            ++menus;
        EXPECT_EQ(menus, c.menus) << c.keys;
    }
}

// The keys open item E, answer 2 and leave with 0. Answer 2 is stored as mode 0, and the stop flag
// must follow the record.
TEST(OptionsMenu, ItemEChangesTheDataErrorHandling) {
    auto pc = setup_testing::make_pc({.keys = "e\r2\r0\r"});
    auto& p = pc->program();
    setup::options_menu(p);
    EXPECT_EQ(p.record.data_error_mode, 0);
    EXPECT_FALSE(p.flags.data_error_stop);
}

struct FormatCase {
    const char* keys;
    std::uint16_t format;
    bool basicode3;
    bool beep;
};

// Answers 1, 3 and n give formats 0, 1 and 2. An empty or unknown answer beeps once and ends at
// format 1. The basicode3_format flag has to agree with the record: it is set for format 1 and
// clear for 0 and 2.
TEST(FormatSelection, AnswersSetTheFormat) {
    const FormatCase cases[] = {
        {"1\r", 0, false, false}, {"3\r", 1, true, false}, {"n\r", 2, false, false},
        {"\r", 1, true, true},    {"x\r", 1, true, true},
    };
    for (const FormatCase& c : cases) {
        auto pc = setup_testing::make_pc({.keys = c.keys});
        auto& p = pc->program();
        const int bells = pc->machine().bell_count();
        setup::format_selection_dialogue(p);
        EXPECT_EQ(p.record.tape_format, c.format) << c.keys;
        EXPECT_EQ(p.flags.basicode3_format, c.basicode3) << c.keys;
        EXPECT_EQ(pc->machine().bell_count(), bells + (c.beep ? 1 : 0)) << c.keys;
        const std::string t = pc->transcript();
        EXPECT_TRUE(contains(t, "    Selecteer BASICODE-1 cassette formaat"));
        EXPECT_TRUE(contains(t, "De cassette-interface werkt in BASICODE-3 formaat."));
        EXPECT_TRUE(contains(t, "1) BASICODE-1     3) BASICODE-3     N) NO_LEADER"));
    }
}

// The keys are one answer to open the port item and one to leave the menu. With a single candidate
// the dialogue takes it without using up a key.
TEST(PortSelection, SinglePrinterPortIsTakenWithoutQuestion) {
    auto pc = setup_testing::make_pc({.keys = "1\r0\r"});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    // Cleared after installed(), whose port check would turn -1 into LPT1 before the dialogue
    // runs.
    p.record.cassette_port = -1;
    // Start with the control bits low, so that finding them high afterwards proves the selection
    // wrote them.
    pc->machine().port_out(0x37a, 0x00);
    setup::options_menu(p);
    // Selecting a printer port sets bits 2 and 3 of its control register.
    EXPECT_EQ(pc->machine().port_in(0x37a) & 0x0c, 0x0c);
    const std::string t = pc->transcript();
    EXPECT_TRUE(contains(t, "   Selectie cassette-datapoort"));
    EXPECT_TRUE(contains(t, "De volgende poorten zijn beschikbaar voor het aansluiten"));
    EXPECT_TRUE(contains(t, "1.  LPT1 : 0378"));
    EXPECT_FALSE(contains(t, "Kies een nummer"));
    EXPECT_EQ(p.record.cassette_port, 1);
    // A printer port has its data register at the base and its status register one higher: base
    // 378h gives output 378h and input 379h.
    EXPECT_EQ(p.record.cassette_in_port, 0x379);
    EXPECT_EQ(p.record.cassette_out_port, 0x378);
}

TEST(PortSelection, ChoosesBetweenCas1AndPrinterPort) {
    auto pc = setup_testing::make_pc({.profile = "pc", .keys = "0\r"});
    auto& p = pc->program();
    // The confirmation must be in the record before installed(), because the port check there
    // derives cas1_available from it.
    p.record.cas1_confirmed = 1;
    setup_testing::installed(p, "pc");
    ASSERT_TRUE(p.flags.cas1_available);
    setup::port_selection_dialogue(p);
    EXPECT_TRUE(contains(pc->transcript(), "0.  CAS1"));
    EXPECT_TRUE(contains(pc->transcript(), "Kies een nummer tussen 0 en 1 >> "));
    EXPECT_EQ(p.record.cassette_port, 0);
    EXPECT_EQ(p.record.cassette_in_port, 0x62);
    // CAS1 gets 0 as its output port; just the input port 62h is filled in.
    EXPECT_EQ(p.record.cassette_out_port, 0);
}

// No keys are scripted, so the single USER port must be taken without a question.
// apply_machine_mode() puts the USER input at yes_io_base + 10h and the output at + 12h: the list
// shows the output, 0412, while the input port checked below is 410h.
TEST(PortSelection, YesOffersOnlyTheUserPort) {
    auto pc = setup_testing::make_pc({.profile = "yes"});
    auto& p = pc->program();
    setup_testing::installed(p, "yes");
    EXPECT_EQ(setup::count_printer_ports(p), 0);
    setup::port_selection_dialogue(p);
    EXPECT_TRUE(contains(pc->transcript(), "0.  USER : 0412"));
    EXPECT_EQ(p.record.cassette_port, 0);
    EXPECT_EQ(p.record.cassette_in_port, 0x410);
}

TEST(PortSelection, NoPortAtAll) {
    // The one Enter answers the start-up message. The dialogue after it has to return without
    // asking for a key.
    auto pc = setup_testing::make_pc({.profile = "msdos", .keys = "\r"});
    auto& p = pc->program();  // IBM mode on a machine without printer ports
    setup::check_ports_at_startup(p);
    EXPECT_EQ(p.record.cassette_port, -1);
    EXPECT_TRUE(contains(pc->transcript(), "Er is geen cassettepoort geselecteerd."));
    setup::port_selection_dialogue(p);
    EXPECT_TRUE(contains(pc->transcript(), "Er is geen beschikbare cassettepoort."));
    EXPECT_FALSE(contains(pc->transcript(), "Kies een nummer"));
}

TEST(PortSelection, StartUpRepairsTheSelection) {
    struct Case {
        std::int16_t stored;
        std::uint16_t user_present;
        std::int16_t after;
    };
    // LPT3 on a machine with one printer port, and USER on it without a USER port, give LPT1.
    for (const Case c : {Case{3, 0, 1}, Case{0, 0, 1}, Case{0, 1, 1}, Case{-1, 0, 1}}) {
        auto pc = setup_testing::make_pc({.keys = "\r"});
        auto& p = pc->program();
        p.record.cassette_port = c.stored;
        p.record.user_port_present = c.user_present;
        setup::check_ports_at_startup(p);
        EXPECT_EQ(p.record.cassette_port, c.after) << c.stored;
    }
}

// In install mode the start-up check asks about CAS1 again even though the record has it
// confirmed. Answering n must clear both the stored confirmation and the flag derived from it.
TEST(PortSelection, InstallModeWithdrawsCas1Confirmation) {
    auto pc = setup_testing::make_pc({.profile = "pc", .keys = "n\r"});
    auto& p = pc->program();
    p.record.cas1_confirmed = 1;
    p.flags.install_mode = true;
    setup::check_ports_at_startup(p);
    EXPECT_EQ(p.record.cas1_confirmed, 0);
    EXPECT_FALSE(p.flags.cas1_available);
}

TEST(PortSelection, Cas1AndUserTogetherAsksWhichOne) {
    struct Case {
        const char* keys;
        bool cas1;
        bool user;
    };
    // The two ports exclude each other: Enter keeps USER and drops CAS1, n does the reverse.
    // Exactly one flag may remain set.
    for (const Case c : {Case{"\r", false, true}, Case{"n\r", true, false}}) {
        auto pc = setup_testing::make_pc({.profile = "pc", .keys = c.keys});
        auto& p = pc->program();
        p.record.cas1_confirmed = 1;
        p.record.user_port_present = 1;
        setup::check_ports_at_startup(p);
        EXPECT_TRUE(
            contains(pc->transcript(), "Gelijktijdig gebruik van CAS1 en USER cassettepoort."));
        EXPECT_EQ(p.flags.cas1_available, c.cas1) << c.keys;
        EXPECT_EQ(p.flags.user_port_available, c.user) << c.keys;
    }
}

}  // namespace
