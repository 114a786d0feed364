// The start-up installation on every machine profile, with the record that fits the machine
// and with one that names the wrong machine.

#include <gtest/gtest.h>

#include <vector>

#include "setup/setup.h"
#include "setup_support.h"

namespace {

using setup_testing::contains;

// Describes one start-up: the profile decides what hardware the simulated machine has,
// stored_machine what the record claims about it, and the last four fields what must be left in
// the record and flags. A row where the two disagree shows whether the start-up notices, and
// whether it then corrects the record.
struct StartupCase {
    const char* name;
    const char* profile;
    // In the rows below, 0 goes with the IBM XT, 1 with the Advance B, 2 with the IBM AT, 3 with
    // the Philips YES and 4 with MS-DOS mode.
    int stored_machine;  // -1: as the switches leave it for the profile (apply_machine_mode)
    bool install;
    // The script has to fit the questions that the row provokes: a matching XT record needs a
    // single return, while the same machine stored as an AT needs a second one to answer the
    // hardware question.
    const char* keys;
    // Looked up as plain substrings of the whole transcript, so the order of the entries is not
    // checked.
    std::vector<const char*> expect;
    std::vector<const char*> absent;
    int machine_after;
    bool at_after;
    bool soft_after;
    // Goes with the port message: 1 for LPT1, 0 for USER, and -1 when no cassette port could be
    // selected.
    int port_after;
};

// The rows for one profile are meant to be compared. An AT stored as 0 proposes the IBM AT: a bare
// return accepts it and leaves machine type 2 with ibm_at_mode set, while n keeps type 0 and falls
// back on the software timer.
const StartupCase k_cases[] = {
    {"xt shipped",
     "xt",
     0,
     false,
     "\r",
     {"  BASICODE-3  installatie", "De huidige video-mode= tekst 80x25, kleur",
      "Teller aanwezig op IBM XT (compatible).", "Cassettepoort LPT1 is geselecteerd.",
      "Druk op de returntoets >> "},
     {"hardware problemen", "Waarschuwing:", "kennelijk"},
     0,
     false,
     false,
     1},
    {"xt stored as AT",
     "xt",
     2,
     false,
     "\r\r",
     {"Er zijn hardware problemen waargenomen.",
      "U beschikt kennelijk over een IBM XT (compatible).",
      "Indien u een ander systeem heeft dan de hierboven genoemde,",
      "toets dan N(ee) in, geef anders alleen een return: "},
     {"Teller aanwezig"},
     0,
     false,
     false,
     1},
    {"pc shipped",
     "pc",
     0,
     false,
     "\r",
     {"Teller aanwezig op IBM XT (compatible).",
      "Het systeem beschikt kennelijk over een cassettepoort.",
      "Cassettepoort LPT1 is geselecteerd."},
     {"Indien uw systeem er echt geen bezit"},
     0,
     false,
     false,
     1},
    {"pc /INIT confirms CAS1",
     "pc",
     0,
     true,
     "\r\r",
     {"Het systeem beschikt kennelijk over een cassettepoort.",
      "Indien uw systeem er echt geen bezit, type dan n(ee) in. Type J/n >> ",
      "Het systeem beschikt over een cassettepoort.", "Het systeem beschikt over een printerpoort.",
      "TOONWERK.EXE is aangepast voor de IBM XT computer."},
     {},
     0,
     false,
     false,
     1},
    {"at shipped (stored as XT)",
     "at",
     0,
     false,
     "\r\r",
     {"Er zijn hardware problemen waargenomen.",
      "U beschikt kennelijk over een IBM AT (compatible).", "Cassettepoort LPT1 is geselecteerd."},
     {"Teller aanwezig", "beslist geen"},
     2,
     true,
     false,
     1},
    {"at stored as XT, answer N",
     "at",
     0,
     false,
     "n\r\r",
     {"U beschikt kennelijk over een IBM AT (compatible)."},
     {},
     0,
     false,
     true,
     1},
    {"at stored as AT",
     "at",
     2,
     true,
     "\r",
     {"Teller aanwezig op IBM AT (compatible).",
      "TOONWERK.EXE is aangepast voor de IBM AT computer."},
     {"hardware problemen", "Software emulatie"},
     2,
     true,
     false,
     1},
    {"advance shipped",
     "advance",
     0,
     false,
     "\r",
     {"Teller aanwezig op IBM XT (compatible).",
      "Waarschuwing: U beschikt kennelijk over een Advance B computer.",
      "Configureer uw computer indien nodig (zie de handleiding)."},
     {"Type ja in"},
     0,
     false,
     false,
     1},
    {"advance shipped /INIT, configure",
     "advance",
     0,
     true,
     "j\r\r\r",
     {"Type ja in, als het systeem mag worden geconfigureerd voor",
      "een Advance B, type anders nee in. Type j/N >> ", "Indien uw systeem er echt geen bezit",
      "TOONWERK.EXE is aangepast voor de Advance B computer."},
     {},
     1,
     false,
     false,
     1},
    {"advance stored as Advance B",
     "advance",
     -1,
     false,
     "\r",
     {"Teller aanwezig op IBM XT (compatible).",
      "Het systeem beschikt kennelijk over een cassettepoort."},
     {"Waarschuwing:"},
     1,
     false,
     false,
     1},
    {"yes in YES mode",
     "yes",
     -1,
     true,
     "\r",
     {"Software emulatie 8253 t.b.v. BASICODE schrijffuncties",
      "Het systeem beschikt over een user-poort.", "Cassettepoort USER is geselecteerd.",
      "TOONWERK.EXE is aangepast voor de Philips YES computer."},
     {"Teller", "hardware problemen", "Waarschuwing:"},
     3,
     false,
     true,
     0},
    {"yes shipped (stored as XT)",
     "yes",
     0,
     false,
     "\r",
     {"Er zijn hardware problemen waargenomen.", "Uw systeem is beslist geen IBM PC (compatible).",
      "Er is geen cassettepoort geselecteerd.", "Er is geen datapoort geselecteerd!!!",
      "De data invoer poort is incorrect!!!"},
     {"U beschikt kennelijk"},
     0,
     false,
     true,
     -1},
    {"msdos in MS-DOS mode",
     "msdos",
     -1,
     false,
     "\r",
     {"Cassettepoort USER is geselecteerd."},
     {"Teller", "hardware problemen"},
     4,
     false,
     true,
     0},
    {"msdos shipped (stored as XT)",
     "msdos",
     0,
     false,
     "\r",
     {"Uw systeem is beslist geen IBM PC (compatible).", "Er is geen cassettepoort geselecteerd."},
     {},
     0,
     false,
     true,
     -1},
};

// Builds a new machine for every row, so a record corrected in one row cannot influence the next.
// The record and install_mode have to be in place before the start-up runs, because it decides
// from them which messages and questions appear.
TEST(StartUpInstallation, RecognisesEveryProfile) {
    for (const StartupCase& c : k_cases) {
        auto pc = setup_testing::make_pc({.profile = c.profile, .keys = c.keys});
        auto& p = pc->program();
        // The else branch overwrites the machine type alone and leaves the other settings as
        // make_pc gave them. On the yes profile this matters: in YES mode the run ends on port 0,
        // with only type 0 written it ends on -1.
        if (c.stored_machine < 0)
            setup_testing::apply_machine_mode(p, c.profile);
        else
            p.record.machine_type = static_cast<std::uint16_t>(c.stored_machine);
        // Install mode adds questions. The pc profile only reports its cassette port without it,
        // but with it also asks for confirmation, which is why that row's script has a second
        // return.
        p.flags.install_mode = c.install;
        setup::start_up_installation(p);
        const std::string t = pc->transcript();
        for (const char* e : c.expect)
            EXPECT_TRUE(contains(t, e)) << c.name << ": " << e << "\n" << t;
        // These guard against messages that belong to a neighbouring case, such as the hardware
        // warning on a machine whose record is right.
        for (const char* a : c.absent)
            EXPECT_FALSE(contains(t, a)) << c.name << ": " << a << "\n" << t;
        EXPECT_EQ(p.record.machine_type, c.machine_after) << c.name;
        EXPECT_EQ(p.flags.ibm_at_mode, c.at_after) << c.name;
        EXPECT_EQ(p.flags.soft_timer_mode, c.soft_after) << c.name;
        EXPECT_EQ(p.record.cassette_port, c.port_after) << c.name;
    }
}

// Uses the same answers as the configuring row of the table, but looks at the record fields that
// the table has no columns for. The j must be typed, since that prompt offers j/N; the cassette
// port prompt offers J/n, so a bare return is enough to confirm it.
TEST(StartUpInstallation, AdvanceConfiguredSetsMaskPort) {
    auto pc = setup_testing::make_pc({.profile = "advance", .keys = "j\r\r\r"});
    auto& p = pc->program();
    p.flags.install_mode = true;
    setup::start_up_installation(p);
    EXPECT_EQ(p.record.imr_port, 0x22);
    EXPECT_EQ(p.record.cas1_confirmed, 1);
}

TEST(StartUpInstallation, ReadableTimerSwitchesTheSpeakerOff) {
    auto pc = setup_testing::make_pc({.profile = "xt", .keys = "\r"});
    auto& p = pc->program();
    // The flag and the record field are both raised first; otherwise the checks below could pass
    // without the start-up having touched them.
    p.flags.speaker_on = true;
    p.record.speaker_sound = 1;
    setup::start_up_installation(p);
    EXPECT_FALSE(p.flags.speaker_on);
    EXPECT_EQ(p.record.speaker_sound, 0);
    EXPECT_FALSE(p.flags.soft_timer_mode);
}

// Calls the mask port check by itself, without the rest of the start-up, on an XT whose record
// holds the Advance B port. The computer named in the warning depends on the stored type: type 1
// gives IBM XT, type 2 gives IBM AT.
TEST(StartUpInstallation, ImrCheckOnPcStoredAsAdvance) {
    struct Case {
        std::uint16_t machine;
        const char* proposal;
    };
    for (const Case c : {Case{1, "IBM XT"}, Case{2, "IBM AT"}}) {
        auto pc = setup_testing::make_pc({.profile = "xt"});
        auto& p = pc->program();
        // The same port number that an accepted Advance B configuration leaves behind in the test
        // above.
        p.record.imr_port = 0x22;
        p.record.machine_type = c.machine;
        setup::check_imr_port(p);
        EXPECT_TRUE(
            contains(pc->transcript(), std::string("Waarschuwing: U beschikt kennelijk over een ") +
                                           c.proposal + " computer."))
            << pc->transcript();
        // Outside install mode the check only warns; port and machine type must come out as they
        // went in.
        EXPECT_EQ(p.record.imr_port, 0x22);
        EXPECT_EQ(p.record.machine_type, c.machine);
    }
}

// Segment and warning are separate results: mode 1 gets the usable segment b800 and still warns,
// because it has only 40 columns.
struct VideoCase {
    std::uint8_t mode;
    const char* text;
    // Zero in the rows for graphics modes, which get no text segment.
    std::uint16_t segment;
    bool warning;
};

TEST(ScreenCheck, ModesGiveSegmentAndWarning) {
    const VideoCase cases[] = {
        {3, "tekst 80x25, kleur", 0xb800, false},
        {2, "tekst 80x25, z/w", 0xb800, false},
        {7, "monochroom kaart, 80x25", 0xb000, false},
        {1, "tekst 40x25, kleur", 0xb800, true},
        {4, "grafisch 320x200, kleur", 0, true},
        {6, "grafisch 640x200, z/w", 0, true},
        {14, "EGA kaart (ongeschikt grafisch device)", 0, true},
        {19, "ongeschikt grafisch device geinstalleerd", 0, true},
    };
    for (const VideoCase& c : cases) {
        // The options are moved into the machine, so they are built anew for every mode.
        pc::MachineOptions o;
        o.video_mode = c.mode;
        o.key_script = "\r";
        testing_support::ScriptedPc pc(std::move(o));
        setup::screen_check(pc.program());
        const std::string t = pc.transcript();
        EXPECT_TRUE(contains(t, std::string("De huidige video-mode= ") + c.text)) << t;
        EXPECT_EQ(pc.program().record.screen_segment, c.segment) << int(c.mode);
        // Comparing the search result with the flag tests both directions: the message must appear
        // in warning rows and be missing from the others.
        EXPECT_EQ(contains(t, "Het huidige schermformaat is niet geschikt om te worden gebruikt"),
                  c.warning)
            << int(c.mode);
    }
}

TEST(ScreenCheck, NoScreenOutputAndAlternativeSegments) {
    {  // "/SCREEN" on a suitable screen
        auto pc = setup_testing::make_pc({});
        // Set by hand in place of the switch, so the segment must stay 0 although the screen
        // itself would do.
        pc->program().flags.no_screen_output = true;
        setup::screen_check(pc->program());
        EXPECT_EQ(pc->program().record.screen_segment, 0);
        EXPECT_TRUE(contains(pc->transcript(), "Waarschuwing:Er is geen schermuitvoer mogelijk."));
    }
    {  // MS-DOS mode without the BIOS: no mode line, the alternative segment, the warning
        auto pc = setup_testing::make_pc({.profile = "msdos", .keys = "\r"});
        auto& p = pc->program();
        // Comes before the two assignments below, so that the values screen_check sees are the
        // ones this block chooses and not those of the mode.
        setup_testing::apply_machine_mode(p, "msdos");
        p.flags.may_use_bios = false;
        p.record.alt_screen_segment = 0xb000;
        setup::screen_check(p);
        EXPECT_FALSE(contains(pc->transcript(), "video-mode"));
        EXPECT_EQ(p.record.screen_segment, 0xb000);
        // With the BIOS barred there is no mode to read, and -1 records that.
        EXPECT_EQ(p.setup.screen_mode, -1);
        EXPECT_TRUE(contains(pc->transcript(), "niet geschikt"));
    }
    {  // YES with no video segment: no output, no warning
        auto pc = setup_testing::make_pc({.profile = "yes"});
        auto& p = pc->program();
        setup_testing::apply_machine_mode(p, "yes");
        p.record.alt_screen_segment = 0;
        setup::screen_check(p);
        // Here the test never sets the flag itself. Unlike the first block, where the same flag
        // brings a warning, the YES case has to stay silent about it.
        EXPECT_TRUE(p.flags.no_screen_output);
        EXPECT_FALSE(contains(pc->transcript(), "schermuitvoer"));
    }
}

}  // namespace
