// Whole-program behaviour seen from outside: damaged installation records and line input.
#include <gtest/gtest.h>

#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "frame/switches.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::ScriptedPc;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A record changed by hand may name a machine type or tape format that has no name; the run
// goes on with the shipped values instead of reading past the name tables.
TEST(Acceptance, RecordIndexesBeyondTheNameTables) {
    struct Case {
        std::uint16_t machine_type;
        std::uint16_t tape_format;
    } const cases[] = {{5, 1}, {0xffff, 1}, {0, 3}, {7, 0xffff}};
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.key_script = "\r\r0\r";
        o.params = {"/INIT"};
        ScriptedPc pc(o);
        pc.program().record.machine_type = c.machine_type;
        pc.program().record.tape_format = c.tape_format;
        EXPECT_EQ(pc.run(), 0) << c.machine_type << "/" << c.tape_format;
        const std::string t = pc.transcript();
        EXPECT_TRUE(has(t, "Teller aanwezig op IBM XT (compatible).")) << t;
        EXPECT_TRUE(has(t, "TOONWERK.EXE is aangepast voor de IBM XT computer.\r\n")) << t;
        EXPECT_TRUE(has(t, "Het vertaalprogramma werkt in BASICODE-3 formaat.")) << t;
        EXPECT_TRUE(pc.program().flags.basicode3_format);
    }
}

// The console edits a whole line; the caller keeps only its first characters.
TEST(Acceptance, LongInputLineIsEchoedInFullAndCut) {
    struct Case {
        const char* typed;
        std::size_t keep;
        const char* kept;
    } const cases[] = {{"b00012\r", 5, "b0001"}, {"12\r", 5, "12"}, {"\r", 5, ""}};
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.key_script = c.typed;
        ScriptedPc pc(o);
        EXPECT_EQ(frame::read_line(pc.program(), c.keep), c.kept) << c.typed;
        std::string echo = c.typed;
        echo.pop_back();
        EXPECT_EQ(pc.transcript(), echo + "\r\n");
    }
}

// An IBM machine switch over a stored Philips YES or MS-DOS type leaves those modes at once.
TEST(Acceptance, IbmMachineSwitchOverStoredYesOrMsdosType) {
    struct Case {
        std::uint16_t stored;
        const char* machine_switch;
        std::uint16_t machine_type, imr_port;
    } const cases[] = {{3, "/ibmxt", 0, 0x21}, {4, "/IBMAT", 2, 0x21}, {3, "/Advance", 1, 0x22},
                       {4, "/IBMXT", 0, 0x21}};
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.params = {c.machine_switch};
        ScriptedPc pc(o);
        frame::Program& p = pc.program();
        p.record.machine_type = c.stored;
        frame::derive_run_flags(p);
        frame::parse_switches(p);
        EXPECT_EQ(p.record.machine_type, c.machine_type) << c.machine_switch;
        EXPECT_EQ(p.record.imr_port, c.imr_port) << c.machine_switch;
        EXPECT_TRUE(p.flags.ibm_mode) << c.machine_switch;
        EXPECT_FALSE(p.flags.yes_mode) << c.machine_switch;
        EXPECT_FALSE(p.flags.msdos_mode) << c.machine_switch;
        EXPECT_FALSE(p.flags.soft_timer_mode) << c.machine_switch;
    }
}

}  // namespace
