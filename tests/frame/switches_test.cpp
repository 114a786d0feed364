/*
 * Checks how command-line parameters and the stored install record together decide the run flags.
 * Each case goes through evaluate(), which prepares a record on a scripted machine, derives the
 * flags from it and then lets the switches change both. The program itself is not run, so the
 * tests see the state straight after parsing. Several expectations depend on that order, since a
 * flag derived from the record can outlast a later reset of its field.
 */
#include "frame/switches.h"

#include <gtest/gtest.h>

#include "frame/program.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::ScriptedPc;

struct Result {
    frame::InstallRecord record;
    frame::RunFlags flags;
};

// The prepare argument is a plain function pointer, so only lambdas without captures can be
// passed.
Result evaluate(std::vector<std::string> params, void (*prepare)(frame::InstallRecord&) = nullptr,
                std::string profile = "xt") {
    pc::MachineOptions o;
    o.profile = std::move(profile);
    o.params = std::move(params);
    ScriptedPc pc(o);
    frame::Program& p = pc.program();
    // Must come before derive_run_flags, which reads the record; a later change would reach the
    // record but not the flags derived from it.
    if (prepare) prepare(p.record);
    frame::derive_run_flags(p);
    frame::parse_switches(p);
    // Holds for every case, even for the parameter "hello", which is no switch: it is not taken as
    // a file name.
    EXPECT_TRUE(p.file_name.empty());
    // Returned by value, because the program they belong to ends with this function.
    return {p.record, p.flags};
}

TEST(Switches, NoParametersKeepTheStoredValues) {
    const Result r = evaluate({}, [](frame::InstallRecord& rec) {
        rec.ansi_output = 1;
        rec.use_bios = 0;
        rec.speaker_sound = 0;
    });
    EXPECT_TRUE(r.flags.ansi_mode);
    EXPECT_FALSE(r.flags.may_use_bios);
    EXPECT_FALSE(r.flags.speaker_on);
    EXPECT_EQ(r.record.ansi_output, 1);
}

// The parameter need not be a known switch: its mere presence brings the four fields back to 1, 1,
// 0 and 0. The ANSI and speaker flags follow their fields, while alt_interface keeps what variant
// 2 gave it.
TEST(Switches, AnyParameterResetsTheSoundBiosAnsiAndInterfaceFields) {
    const Result r = evaluate({"hello"}, [](frame::InstallRecord& rec) {
        rec.ansi_output = 1;
        rec.use_bios = 0;
        rec.speaker_sound = 0;
        rec.interface_variant = 2;
    });
    EXPECT_EQ(r.record.use_bios, 1);
    EXPECT_EQ(r.record.speaker_sound, 1);
    EXPECT_EQ(r.record.ansi_output, 0);
    EXPECT_EQ(r.record.interface_variant, 0);
    EXPECT_FALSE(r.flags.ansi_mode);
    EXPECT_TRUE(r.flags.speaker_on);
    EXPECT_TRUE(r.flags.alt_interface) << "without /INIT the derived flag stays";
}

TEST(Switches, TableOfEffects) {
    // The rows also fix order and spelling. The first machine switch wins: /IBMXT before /YES
    // stays type 0. /NOBIOS counts after /msdos but has no effect before /IBMAT. Case does not
    // matter, but a switch must be the whole parameter: /INIT/BOOT and /INITX set neither install
    // nor boot mode.
    struct Case {
        std::vector<std::string> params;
        std::uint16_t machine_type;
        std::uint16_t imr_port;
        bool install, boot, ibm, yes, msdos, ansi, bios;
        std::uint16_t tape_format;
    } const cases[] = {
        {{"/ibmat"}, 2, 0x21, false, false, true, false, false, false, true, 1},
        {{"/IBMXT", "/YES"}, 0, 0x21, false, false, true, false, false, false, true, 1},
        {{"/ADVANCE"}, 1, 0x22, false, false, true, false, false, false, true, 1},
        {{"/YES", "/MSDOS"}, 3, 0x21, false, false, false, true, false, false, true, 1},
        {{"/msdos", "/nobios"}, 4, 0x21, false, false, false, false, true, false, false, 1},
        {{"/NOBIOS", "/IBMAT"}, 2, 0x21, false, false, true, false, false, false, true, 1},
        {{"/BOOT"}, 0, 0x21, false, true, true, false, false, false, true, 0},
        {{"/INIT/BOOT"}, 0, 0x21, false, false, true, false, false, false, true, 1},
        {{"/INITX", "/ANSI"}, 0, 0x21, false, false, true, false, false, true, true, 1},
        {{"/Init"}, 0, 0x21, true, false, true, false, false, false, true, 1},
    };
    for (const Case& c : cases) {
        const Result r = evaluate(c.params);
        // Only the first parameter names a failing row, so it should differ from row to row.
        const std::string label = c.params[0];
        EXPECT_EQ(r.record.machine_type, c.machine_type) << label;
        EXPECT_EQ(r.record.imr_port, c.imr_port) << label;
        EXPECT_EQ(r.flags.install_mode, c.install) << label;
        EXPECT_EQ(r.flags.boot_mode, c.boot) << label;
        EXPECT_EQ(r.flags.ibm_mode, c.ibm) << label;
        EXPECT_EQ(r.flags.yes_mode, c.yes) << label;
        EXPECT_EQ(r.flags.msdos_mode, c.msdos) << label;
        EXPECT_EQ(r.flags.soft_timer_mode, c.yes || c.msdos) << label;
        EXPECT_EQ(r.flags.ansi_mode, c.ansi) << label;
        EXPECT_EQ(r.flags.may_use_bios, c.bios) << label;
        EXPECT_EQ(r.record.tape_format, c.tape_format) << label;
        // Also true for /BOOT, where the stored tape_format becomes 0: the record changes and the
        // flag does not follow.
        EXPECT_TRUE(r.flags.basicode3_format) << "keeps its start-up value";
    }
}

TEST(Switches, YesModeSetsItsPortsAndScreen) {
    // Needs the yes profile, whose memory supplies the word that the screen segment is computed
    // from: A98Ah + 0E76h = B800h.
    const Result r = evaluate({"/YES"}, nullptr, "yes");
    EXPECT_EQ(r.record.user_port_present, 1);
    EXPECT_EQ(r.record.user_in_port, 0x410);
    EXPECT_EQ(r.record.user_out_port, 0x412);
    EXPECT_EQ(r.record.alt_screen_segment, 0xb800) << "the word at 0000:0170 plus 0E76h";
}

TEST(Switches, StoredYesTypeAppliesWithoutParametersAndKoppelStillCounts) {
    // The mode comes from stored type 3 alone. Any parameter resets interface_variant to 0, so the
    // 2 expected below is the work of /KOPPEL.
    const Result r = evaluate({"/KOPPEL"}, [](frame::InstallRecord& rec) { rec.machine_type = 3; });
    EXPECT_TRUE(r.flags.yes_mode);
    EXPECT_TRUE(r.flags.alt_interface);
    EXPECT_EQ(r.record.interface_variant, 2);
    const Result none = evaluate({}, [](frame::InstallRecord& rec) { rec.machine_type = 4; });
    EXPECT_TRUE(none.flags.msdos_mode);
    EXPECT_EQ(none.record.speaker_sound, 1) << "the evaluation ran";
}

}  // namespace
