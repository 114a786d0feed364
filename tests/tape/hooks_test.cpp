// The break and tick hooks, and the transfer bracket on the ports.
#include <gtest/gtest.h>

#include "tape/signal.h"
#include "tape/tape_support.h"

namespace {

using tape_testing::ScriptedInput;

// The keyboard status byte of the BIOS at 0040:0017; bit 0x04 is set while Ctrl is down.
std::uint8_t shift_flags(frame::Program& p) { return p.pc.peek(0x40, 0x17); }

TEST(BreakHook, TurnsCtrlBreakIntoTheCtrlSignalAndIsRemovedCleanly) {
    testing_support::ScriptedPc pc;
    auto& p = pc.program();
    tape_testing::configure(p, "xt");
    // Taken after configure and before the hook goes in, so it is the vector that removal has to
    // put back.
    const pc::FarPtr bios_vector = p.pc.get_vector(0x1b);

    tape::install_break_hook(p);
    EXPECT_NE(p.pc.get_vector(0x1b), bios_vector);
    EXPECT_FALSE(tape::abort_requested(p));
    // Stands in for the user pressing Ctrl-Break: the BIOS calls interrupt 1Bh for that key.
    pc.machine().raise_interrupt(0x1b);
    EXPECT_TRUE(p.tape.hooks.break_seen);
    EXPECT_TRUE(tape::ctrl_pressed(p));  // the timing loops stop at their next Ctrl test
    EXPECT_TRUE(tape::abort_requested(p));

    tape::remove_break_hook(p);
    EXPECT_EQ(p.pc.get_vector(0x1b), bios_vector);
    EXPECT_FALSE(tape::abort_requested(p));
    // Removing the hook must also leave the Ctrl bit clear. A bit left set would look like a held
    // Ctrl key to the next abort test.
    EXPECT_EQ(shift_flags(p) & 0x04, 0);
}

TEST(BreakHook, WithoutBiosOnlyTheAbortFlagsChange) {
    testing_support::ScriptedPc pc;
    auto& p = pc.program();
    tape_testing::configure(p, "xt");
    p.flags.may_use_bios = false;
    const pc::FarPtr bios_vector = p.pc.get_vector(0x1b);
    // Ctrl is already down before the hook is installed. Installing must clear it even when the
    // vector may not be touched, so that an earlier key press does not abort the new transfer.
    p.pc.poke(0x40, 0x17, 0x04);
    tape::install_break_hook(p);
    EXPECT_EQ(p.pc.get_vector(0x1b), bios_vector);
    EXPECT_FALSE(tape::abort_requested(p));
    p.pc.poke(0x40, 0x17, 0x04);  // Ctrl alone still aborts
    EXPECT_TRUE(tape::abort_requested(p));
    tape::remove_break_hook(p);
    EXPECT_EQ(p.pc.get_vector(0x1b), bios_vector);
    EXPECT_FALSE(tape::abort_requested(p));
}

// A pass of the measuring loop reads the input port once, so ticks placed after a given number of
// reads fix the number of passes exactly. The last of the counting cases shows the integer
// division: 10,000 div 18 is 555, with 10 passes left over. The result is signed because -1
// reports that no tick came.
TEST(TickHook, CountsPassesBetweenTwoTicks) {
    struct Case {
        std::uint64_t first_tick, second_tick;
        std::int16_t result;
    };
    const Case cases[] = {
        {100, 500, 21},      // 400 div 18 = 22, less 1
        {7, 25, 1},          // 18 passes: 1, not decreased
        {1, 541, 30},        // 540 passes: 30, not decreased
        {1, 10001, 555},     // 10,000 passes
        {9000, 9400, 21},    // passes before the first tick are discarded
        {20000, 30000, -1},  // no tick within 10,001 passes
    };
    for (const auto& c : cases) {
        testing_support::ScriptedPc pc;
        ScriptedInput input(pc.machine(), 0x379, 0x10);
        // These cases script no signal, and the end of a script normally sets Ctrl. That would
        // stop the measurement before the ticks arrive.
        input.ctrl_at_end = false;
        input.ticks_after_reads = {c.first_tick, c.second_tick};
        // The program runs on the scripted input instead of the plain machine; pc.program() would
        // not see the counted reads or the planned ticks.
        frame::Program p(input);
        tape_testing::configure(p, "xt");
        const pc::FarPtr saved = p.pc.get_vector(0x1c);
        EXPECT_EQ(tape::measure_ticks(p), c.result) << c.first_tick << ".." << c.second_tick;
        // Interrupt 1Ch must point to its old handler again after every outcome, including the
        // case that gives up with -1.
        EXPECT_EQ(p.pc.get_vector(0x1c), saved);
    }
}

TEST(TickHook, CtrlEndsTheMeasurementEarly) {
    testing_support::ScriptedPc pc;
    ScriptedInput input(pc.machine(), 0x379, 0x10);
    input.length(3600);  // 3,600 reads, then the script ends and Ctrl is set
    // The second tick is set far beyond the 3,600 scripted reads, so only Ctrl can end the loop.
    input.ticks_after_reads = {1, 50000};
    frame::Program p(input);
    tape_testing::configure(p, "xt");
    EXPECT_EQ(tape::measure_ticks(p), 200);  // 3,600 passes since the first tick, div 18
    // The Ctrl that stopped the measurement has been cleared, so it does not count as an abort
    // afterwards.
    EXPECT_FALSE(tape::abort_requested(p));
}

TEST(TransferMode, Cas1SwitchesTheMotorAndLeavesThePrinterAlone) {
    testing_support::ScriptedPc pc({.profile = "pc"});
    auto& p = pc.program();
    tape_testing::configure(p, "pc");
    p.pc.port_out(0x61, 0x08);  // motor off
    p.pc.port_out(0x37a, 0x0f);
    tape::enter_transfer_mode(p);
    EXPECT_EQ(p.pc.port_in(0x61) & 0x08, 0);
    // In the interrupt mask a set bit blocks its line: 0x99 is bits 0, 3, 4 and 7. Bit 1, the
    // keyboard, is tested apart below because Ctrl must still get through during a transfer.
    EXPECT_EQ(p.pc.port_in(0x21) & 0x99, 0x99);  // tick, serial ports and printer masked
    EXPECT_EQ(p.pc.port_in(0x21) & 0x02, 0);     // the keyboard stays on
    EXPECT_EQ(p.pc.port_in(0x37a) & 0x0f, 0x0f);
    tape::leave_transfer_mode(p);
    EXPECT_EQ(p.pc.port_in(0x61) & 0x08, 0x08);
    EXPECT_EQ(p.pc.port_in(0x21), p.record.saved_imr);
}

TEST(TransferMode, PrinterPortControlLinesAndMaskRestored) {
    testing_support::ScriptedPc pc;
    auto& p = pc.program();
    tape_testing::configure(p, "xt");
    const std::uint8_t imr_before = p.pc.port_in(0x21);
    tape::enter_transfer_mode(p);
    // Only the low four bits are compared, as these are the control lines of the printer port.
    // They are 0x0c during the transfer and 0x0f once it is over.
    EXPECT_EQ(p.pc.port_in(0x37a) & 0x0f, 0x0c);
    tape::leave_transfer_mode(p);
    EXPECT_EQ(p.pc.port_in(0x37a) & 0x0f, 0x0f);
    EXPECT_EQ(p.pc.port_in(0x21), imr_before);
}

TEST(TransferMode, UniversalModeWithoutMaskPortTouchesNoMask) {
    testing_support::ScriptedPc pc({.profile = "msdos"});
    auto& p = pc.program();
    tape_testing::configure(p, "msdos");
    // Port 0 means that there is no mask port. It is set after configure, which could otherwise
    // overwrite it, and the mask is checked both during and after the transfer.
    p.record.univ_imr_port = 0;
    const std::uint8_t imr_before = p.pc.port_in(0x21);
    tape::enter_transfer_mode(p);
    EXPECT_EQ(p.pc.port_in(0x21), imr_before);
    tape::leave_transfer_mode(p);
    EXPECT_EQ(p.pc.port_in(0x21), imr_before);
}

TEST(InputBit, FollowsThePortKind) {
    struct Case {
        const char* profile;
        bool alt_interface;
        std::uint8_t reading_mask;
    };
    const Case cases[] = {
        {"xt", false, 0x10},
        {"xt", true, 0x80},
        {"yes", false, 0x10},
        {"msdos", false, 0x20},
    };
    for (const auto& c : cases) {
        testing_support::ScriptedPc pc({.profile = c.profile});
        auto& p = pc.program();
        tape_testing::configure(p, c.profile);
        p.flags.alt_interface = c.alt_interface;
        // Set in all cases, although only msdos may follow it; the other profiles must keep their
        // fixed bits.
        p.record.univ_user_in_bit = 0x20;
        tape::select_input_bit(p, true);
        EXPECT_EQ(p.tape.reception.input_mask, c.reading_mask) << c.profile;
        tape::select_input_bit(p, false);
        // With false the alternative interface has no influence: xt goes from 0x80 back to 0x10,
        // while msdos stays at its own 0x20.
        EXPECT_EQ(p.tape.reception.input_mask, c.profile == std::string("msdos") ? 0x20 : 0x10);
    }
}

TEST(DataPortCheck, ReportsEachProblem) {
    struct Case {
        bool printer;
        std::int16_t port;
        std::uint16_t in_port;
        bool ok;
        bool no_port_message, bad_port_message;
    };
    // The two messages are independent. A missing printer port gives the first, a port of -1 or an
    // input address of 0 gives the second, and the last case gives both.
    const Case cases[] = {
        {true, 1, 0x379, true, false, false}, {true, -1, 0x379, false, false, true},
        {true, 1, 0, false, false, true},     {false, 1, 0x379, false, true, false},
        {false, -1, 0, false, true, true},
    };
    for (const auto& c : cases) {
        testing_support::ScriptedPc pc;
        auto& p = pc.program();
        tape_testing::configure(p, "xt");
        p.flags.printer_ports_available = c.printer;
        p.record.cassette_port = c.port;
        p.record.cassette_in_port = c.in_port;
        EXPECT_EQ(tape::check_data_port(p), c.ok);
        const auto t = pc.transcript();
        EXPECT_EQ(t.find("Er is geen datapoort geselecteerd!!!") != std::string::npos,
                  c.no_port_message);
        EXPECT_EQ(t.find("De data invoer poort is incorrect!!!") != std::string::npos,
                  c.bad_port_message);
    }
}

}  // namespace
