// The chips and services of the virtual PC, driven through the platform interface.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "pc/machine.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::ScriptedPc;

// The defaults stay in every other option, so tests that need timed keys, a script or faults add
// them to the result before they build a machine from it.
pc::MachineOptions on(std::string profile) {
    pc::MachineOptions o;
    o.profile = std::move(profile);
    return o;
}

// Programs channel 2 for a square wave and opens its gate.
void start_tone(pc::Machine& m, std::uint16_t divisor) {
    // Control word b6h selects channel 2, low byte then high byte, mode 3. The two writes to 42h
    // must therefore come in that order: 497 is 01f1h and goes out as f1h, then 01h.
    m.port_out(0x43, 0xb6);
    m.port_out(0x42, static_cast<std::uint8_t>(divisor & 0xff));
    m.port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
    // Port 61h carries other bits beside the gate in bit 0, hence the read before the write.
    m.port_out(0x61, static_cast<std::uint8_t>(m.port_in(0x61) | 0x01));
}

// Times between OUT2 edges as seen by polling the given port's bit 5.
std::vector<pc::Ticks> edge_gaps(pc::Machine& m, std::uint16_t port, int edges) {
    // The first edge only sets the starting point, because polling began somewhere inside a half
    // cycle; n gaps therefore take n + 1 edges. Reading the port is also what moves the machine's
    // time on. The bit must be toggling, as the loop ends on nothing else.
    std::vector<pc::Ticks> gaps;
    bool level = m.port_in(port) & 0x20;
    pc::Ticks last = 0;
    bool first = true;
    while (static_cast<int>(gaps.size()) < edges) {
        const bool now = m.port_in(port) & 0x20;
        if (now != level) {
            if (!first) gaps.push_back(m.now() - last);
            first = false;
            last = m.now();
            level = now;
        }
    }
    return gaps;
}

TEST(Pit8253, SquareWaveHalvesOfAnOddDivisor) {
    pc::Machine m(on("xt"));
    start_tone(m, 497);
    // An even number of gaps holds as many high halves as low ones, which the mean below relies
    // on.
    const auto gaps = edge_gaps(m, 0x62, 40);
    // 249 high and 248 low timer periods, each 12 oscillator ticks; polling adds one pass.
    const pc::Ticks pass = pc::cycles_to_ticks(m.profile(), m.profile().port_in_cycles);
    pc::Ticks total = 0;
    for (auto g : gaps) {
        EXPECT_GE(g + pass, 248u * 12) << g;
        EXPECT_LE(g, 249u * 12 + pass) << g;
        total += g;
    }
    // An edge seen late lengthens one gap and shortens the next, so the sum is off only by the
    // delays at its two ends. 20 halves of 2988 ticks and 20 of 2976 make 119280, or 2982 a gap,
    // which is 248.5 * 12.
    EXPECT_NEAR(static_cast<double>(total) / gaps.size(), 248.5 * 12, pass / 2.0);
}

TEST(Pit8253, OutputBitPortFollowsTheMachineClass) {
    struct Case {
        const char* profile;
        std::uint16_t toggles, steady;
    } const cases[] = {{"xt", 0x62, 0x61}, {"at", 0x61, 0x62}, {"advance", 0x62, 0x61}};
    for (const Case& c : cases) {
        pc::Machine m(on(c.profile));
        start_tone(m, 497);
        const auto steady = m.port_in(c.steady) & 0x20;
        bool toggled = false, moved = false;
        const auto first = m.port_in(c.toggles) & 0x20;
        // On the xt a read takes about 9 us, so these 512 reads last some 4.6 ms, about 22 half
        // cycles of 208 us: ample for the bit to be seen both ways.
        for (int i = 0; i < 256; ++i) {
            toggled |= (m.port_in(c.toggles) & 0x20) != first;
            moved |= (m.port_in(c.steady) & 0x20) != steady;
        }
        EXPECT_TRUE(toggled) << c.profile;
        EXPECT_FALSE(moved) << c.profile;
    }
}

TEST(Pit8253, NewDivisorTakesEffectAtTheEndOfTheHalfCycle) {
    pc::Machine m(on("xt"));
    start_tone(m, 994);
    // wait for a falling edge, then write 497: the current low half keeps its length
    while (!(m.port_in(0x62) & 0x20)) {}
    // Having waited for the high half first, this loop ends at the start of a low half and not
    // somewhere inside one.
    while (m.port_in(0x62) & 0x20) {}
    const pc::Ticks fall = m.now();
    // No new control word is written, since that would restart the channel; the low-then-high
    // order set by start_tone still holds.
    m.port_out(0x42, 497 & 0xff);
    m.port_out(0x42, 497 >> 8);
    while (!(m.port_in(0x62) & 0x20)) {}
    const pc::Ticks rise = m.now();
    while (m.port_in(0x62) & 0x20) {}
    const pc::Ticks next_fall = m.now();
    // The low half still lasts 994 / 2 = 497 timer periods, 5964 ticks. The high half after it is
    // the longer one of 497, 249 periods or 2988 ticks. The margin of 300 takes up the polling
    // delay.
    EXPECT_NEAR(static_cast<double>(rise - fall), 497.0 * 12, 300);
    EXPECT_NEAR(static_cast<double>(next_fall - rise), 249.0 * 12, 300);
}

TEST(Pic8259, MaskedTickWaitsAndReadBackPerClass) {
    pc::Machine m(on("xt"));
    // A set bit masks its line: b8h leaves IRQ 0, 1, 2 and 6 open, so b9h differs in the timer
    // alone.
    EXPECT_EQ(m.port_in(0x21), 0xb8);
    EXPECT_EQ(m.port_in(0x22), 0xff) << "unmapped";
    m.port_out(0x21, 0xb9);  // mask IRQ 0
    // 40:6Ch is the low word of the BIOS tick count.
    const auto ticks = [&] { return m.peek_word(0x40, 0x6c); };
    const std::uint16_t before = ticks();
    for (int i = 0; i < 100000; ++i) m.port_in(0x379);  // ~0.9 s
    EXPECT_EQ(ticks(), before) << "time of day stands still while the tick is masked";
    m.port_out(0x21, 0xb8);
    // About 16 ticks fell due in the 0.9 s, yet the count rises by one: the controller holds a
    // single pending request for a line, not a queue.
    EXPECT_EQ(ticks(), before + 1) << "the pending tick arrives when unmasked";

    pc::Machine adv(on("advance"));
    EXPECT_EQ(adv.port_in(0x21), 0);
    // This class gives the mask back at 22h, where the xt has nothing mapped, and 21h reads 0.
    EXPECT_EQ(adv.port_in(0x22), 0xb8);
    EXPECT_NE(adv.port_in(0x20), adv.port_in(0x22));
}

TEST(Machine, TickHookRunsAProgramRoutine) {
    pc::Machine m(on("xt"));
    int calls = 0;
    // The BIOS timer interrupt calls vector 1Ch at every tick, so pointing it at a registered
    // entry runs the lambda from inside the tick.
    m.set_vector(0x1c, m.register_entry([&] { ++calls; }));
    m.loop_passes(100000);  // about 0.48 s at 18.2 Hz
    // 0.48 s * 18.2 Hz is 8.7 ticks, so 8 or 9 arrive depending on where in a tick period the loop
    // starts.
    EXPECT_GE(calls, 8);
    EXPECT_LE(calls, 9);
    pc::Machine yes(on("yes"));
    int yes_calls = 0;
    yes.set_vector(0x1c, yes.register_entry([&] { ++yes_calls; }));
    yes.loop_passes(100000);
    EXPECT_GE(yes_calls, 23) << "the YES ticks every 20 ms";
}

TEST(Machine, UnmappedPortsReadFFhAndAreCounted) {
    pc::Machine m(on("yes"));
    EXPECT_EQ(m.port_in(0x62), 0xff);
    EXPECT_EQ(m.port_in(0x379), 0xff);
    EXPECT_EQ(m.unmapped_reads(), 2u);
    // F000:FFFE is the BIOS model byte; FEh marks an XT.
    EXPECT_EQ(m.peek(0xf000, 0xfffe), 0xfe);
    // 40:08h holds the base address of the first printer port, 0 if there is none.
    EXPECT_EQ(m.peek_word(0x40, 0x08), 0) << "no printer ports";
    pc::Machine xt(on("xt"));
    EXPECT_EQ(xt.peek_word(0x40, 0x08), 0x378);
}

TEST(Machine, TimedCtrlCWhileBusyIsTheCtrlKeyHeld) {
    pc::MachineOptions o = on("xt");
    // Timed keys are dated in oscillator ticks, so this one falls due at 0.1 s. The port reads
    // below carry the time past it to 0.2 s.
    o.timed_keys.push_back({pc::k_osc_hz / 10, "\x03"});
    pc::Machine m(o);
    EXPECT_EQ(m.peek(0x40, 0x17) & 0x04, 0);
    while (m.now() < pc::k_osc_hz / 5) m.port_in(0x379);
    // Bit 2 of the shift state at 40:17h is the Ctrl key.
    EXPECT_EQ(m.peek(0x40, 0x17) & 0x04, 0x04);
    EXPECT_FALSE(m.bios_key_waiting()) << "no key 03h to answer the next question";
}

TEST(Machine, CtrlCWhileWaitingForAKeyIsAlsoTheKey03h) {
    pc::MachineOptions o = on("xt");
    o.timed_keys.push_back({pc::k_osc_hz, "\x03"});
    pc::Machine m(o);
    // The key is due at 1 s and nothing here polls, so the wait inside the read has to bring the
    // time forward to it.
    EXPECT_EQ(m.bios_read_key(), 0x03);
    EXPECT_EQ(m.peek(0x40, 0x17) & 0x04, 0x04);
}

TEST(Machine, KeysWhileTheKeyboardIsMaskedArriveLater) {
    pc::MachineOptions o = on("xt");
    o.timed_keys.push_back({pc::k_osc_hz / 10, "x"});
    pc::Machine m(o);
    // bbh sets bits 0 and 1, which masks the timer along with the keyboard.
    m.port_out(0x21, 0xbb);  // keyboard masked
    while (m.now() < pc::k_osc_hz / 5) m.port_in(0x379);
    EXPECT_FALSE(m.bios_key_waiting());
    m.port_out(0x21, 0xb8);
    EXPECT_TRUE(m.bios_key_waiting());
}

TEST(Machine, ScriptKeysAreHandedOverOnlyWhenRead) {
    pc::MachineOptions o = on("xt");
    o.key_script = "ab";
    pc::Machine m(o);
    EXPECT_FALSE(m.bios_key_waiting()) << "a flush before a prompt never eats the script";
    EXPECT_EQ(m.bios_read_key(), 'a');
    EXPECT_EQ(m.bios_read_key(), 'b');
    // With the script used up and no timed key to come, a read throws instead of waiting without
    // end.
    EXPECT_THROW(m.bios_read_key(), pc::ScriptEnded);
}

TEST(DosFiles, TextFileBuffersAndReportsAWriteErrorAtTheFlush) {
    pc::MachineOptions o = on("xt");
    // The fault names byte 5000, which lies in the second buffer (4096 to 8191). The first flush
    // therefore succeeds, and the error shows when character 8191 fills the buffer again.
    o.faults.push_back({pc::Fault::Op::write, "OUT.TXT", 5000, pc::io::disk_write_error});
    ScriptedPc pc(o);
    pc::TextFile f(pc.machine().dos());
    f.assign("out.txt");
    ASSERT_EQ(f.rewrite(), pc::io::ok);
    std::uint16_t first_error = 0;
    std::size_t failed_at = 0;
    for (std::size_t i = 0; i < 9000 && !first_error; ++i) {
        first_error = f.write_char('x');
        failed_at = i;
    }
    EXPECT_EQ(first_error, pc::io::disk_write_error);
    EXPECT_EQ(failed_at, 8191u) << "the second 4,096-byte flush fails";
    // The close reports the error again, although write_char has already returned it.
    EXPECT_EQ(f.close(), pc::io::disk_write_error);
    EXPECT_FALSE(std::filesystem::exists(pc.dir_file("out.txt"))) << "no part of it is left";
}

TEST(DosFiles, CtrlZEndsTextInputAndNamesIgnoreCase) {
    ScriptedPc pc;
    // The literal is split because C and D are hex digits and would otherwise be read as part of
    // the \x1a escape.
    testing_support::write_file(pc.dir_file("Data.txt"), std::string("AB\x1a" "CD", 5));
    pc::TextFile f(pc.machine().dos());
    f.assign("DATA.TXT");
    ASSERT_EQ(f.reset(), pc::io::ok);
    std::string got;
    while (!f.eof()) {
        char c;
        ASSERT_EQ(f.read_char(c), pc::io::ok);
        got.push_back(c);
    }
    EXPECT_EQ(got, "AB");
    EXPECT_EQ(f.close(), pc::io::ok);
    // A second close is an error of its own and does not pass silently.
    EXPECT_EQ(f.close(), pc::io::file_not_open);
    pc::TextFile missing(pc.machine().dos());
    missing.assign("NOPE.TXT");
    EXPECT_EQ(missing.reset(), pc::io::file_not_found);
}

TEST(DosFiles, ByteFileRewritesAtomicallyAndKeepsTheMode) {
    ScriptedPc pc;
    const std::string path = pc.dir_file("TOONWERK.EXE");
    testing_support::write_file(path, "0123456789");
    ::chmod(path.c_str(), 0751);
    pc::ByteFile f(pc.machine().dos());
    f.assign("TOONWERK.EXE");
    ASSERT_EQ(f.open_read_write(), pc::io::ok);
    ASSERT_EQ(f.seek(3), pc::io::ok);
    const std::uint8_t ab[] = {'A', 'B'};
    ASSERT_EQ(f.write(ab), pc::io::ok);
    ASSERT_EQ(f.close(), pc::io::ok);
    EXPECT_EQ(testing_support::read_file(path), "012AB56789");
    struct stat st {};
    ::stat(path.c_str(), &st);
    // A newly created file would not normally get execute bits, so finding 0751 shows that the
    // mode was carried over.
    EXPECT_EQ(st.st_mode & 07777, 0751u);

    pc::MachineOptions o;
    o.faults.push_back({pc::Fault::Op::close, "", 0, pc::io::disk_write_error});
    ScriptedPc failing(o);
    const std::string p2 = failing.dir_file("TOONWERK.EXE");
    testing_support::write_file(p2, "0123456789");
    pc::ByteFile g(failing.machine().dos());
    g.assign("TOONWERK.EXE");
    ASSERT_EQ(g.open_read_write(), pc::io::ok);
    // The write succeeds here; the fault strikes at the close, which is where the host file would
    // be replaced.
    ASSERT_EQ(g.write(ab), pc::io::ok);
    EXPECT_NE(g.close(), pc::io::ok);
    EXPECT_EQ(testing_support::read_file(p2), "0123456789") << "never half a file";
}

// Opened for reading only, the file is read where and when the program asks: what it reads
// is what the host file holds at that moment, and a file that shrank is a read error.
TEST(DosFiles, ByteFileForReadingReadsOnDemand) {
    ScriptedPc pc;
    const std::string path = pc.dir_file("TOONWERK.EXE");
    testing_support::write_file(path, "0123456789");
    pc::ByteFile f(pc.machine().dos());
    f.assign("TOONWERK.EXE");
    ASSERT_EQ(f.open_read(), pc::io::ok);
    std::uint64_t size = 0;
    ASSERT_EQ(f.size(size), pc::io::ok);
    EXPECT_EQ(size, 10u);
    // Position 10, the end, is the size; 11 lies beyond it and is refused at the seek, not at a
    // later read.
    EXPECT_EQ(f.seek(11), pc::io::seek_error);
    {
        // The host file is changed while f is open, after its size was read, so data buffered at
        // the open would still give 6789.
        std::FILE* host = std::fopen(path.c_str(), "r+b");
        std::fseek(host, 6, SEEK_SET);
        std::fputs("xy", host);
        std::fclose(host);
    }
    std::uint8_t four[4] = {};
    std::size_t got = 0;
    ASSERT_EQ(f.seek(6), pc::io::ok);
    ASSERT_EQ(f.read(four, got), pc::io::ok);
    EXPECT_EQ(std::string(four, four + got), "xy89");
    ASSERT_EQ(f.seek(8), pc::io::ok);
    EXPECT_EQ(f.read(four, got), pc::io::disk_read_error);  // two bytes, then the end
    // A short read is an error, but the count still tells how many bytes came.
    EXPECT_EQ(got, 2u);
    ::truncate(path.c_str(), 3);
    // Position 2 is still inside the three bytes left, so the seek passes and the read fails after
    // one byte.
    ASSERT_EQ(f.seek(2), pc::io::ok);
    EXPECT_EQ(f.read(four, got), pc::io::disk_read_error);
    EXPECT_EQ(f.close(), pc::io::ok);
    EXPECT_EQ(testing_support::read_file(path), "012") << "reading never writes";
}

TEST(DosFiles, AnsiDeviceInterpretsSequencesAndTheTranscriptKeepsThem) {
    ScriptedPc pc;
    pc.machine().dos().write_stdout("A\x1b[37;1mB\x1b[0;37mC");
    EXPECT_EQ(pc.transcript(), "A\x1b[37;1mB\x1b[0;37mC");
    EXPECT_EQ(pc.machine().screen_text().substr(0, 3), "ABC");
    // A text cell is a character byte followed by its attribute, so offsets 3 and 5 are the
    // attributes of B and C. Parameter 1 adds the intensity bit to 07h, giving 0fh, and parameter
    // 0 clears it again.
    EXPECT_EQ(pc.machine().peek(0xb800, 3), 0x0f) << "B highlighted";
    EXPECT_EQ(pc.machine().peek(0xb800, 5), 0x07);
}

}  // namespace
