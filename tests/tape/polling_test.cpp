// The machine answers a polling loop in one call (poll_until_change). Whatever it skips, the
// program must see what the same loop of single port reads shows: the same count for every
// measurement, every event at the same read, the same clock at the end. Each case runs twice,
// once through the machine's call and once through the plain loop of port_in.
#include <gtest/gtest.h>

#include <sstream>

#include "setup/setup.h"
#include "support/forwarding_platform.h"
#include "support/scripted_pc.h"
#include "tape/program_buffer.h"
#include "tape/signal.h"
#include "tape/tape_support.h"
#include "tape/transfers.h"

namespace {

using testing_support::corpus_path;
using testing_support::read_file;
using testing_support::TempDir;

// Passes everything to the machine and notes the result of every polling loop. With `plain`
// the loop is the Platform's own one, a port_in per read (each of which reaches the machine's
// port_in and its repeated read exactly as a program loop would).
class PollingProbe final : public testing_support::ForwardingPlatform {
public:
    PollingProbe(pc::Machine& machine, bool plain) : ForwardingPlatform(machine), plain_(plain) {}

    std::vector<std::uint32_t> counts;

    std::uint32_t poll_until_change(std::uint16_t port, std::uint8_t mask, std::uint8_t level,
                                    std::uint32_t max_reads) override {
        const std::uint32_t n = plain_ ? Platform::poll_until_change(port, mask, level, max_reads)
                                       : machine_.poll_until_change(port, mask, level, max_reads);
        counts.push_back(n);
        return n;
    }

private:
    bool plain_;
};

// What a run left behind: every loop's count, the clock, the timer ticks the BIOS counted,
// the program buffer and the console output.
struct Outcome {
    std::vector<std::uint32_t> counts;
    pc::Ticks end = 0;
    std::uint16_t bios_ticks = 0;
    std::string buffer;
    std::string transcript;
    std::int16_t result = 0;
};

enum class Job { write, read, calibrate };

Outcome run(Job job, const std::string& profile, const std::string& tape_in,
        const std::string& tape_out, const std::string& text, bool plain) {
    std::ostringstream transcript;
    pc::MachineOptions o;
    o.profile = profile;
    o.tape_in = tape_in;
    o.tape_out = tape_out;
    o.key_script = "\r\r";
    o.transcript = &transcript;
    pc::Machine machine(o);
    EXPECT_FALSE(machine.setup_error()) << *machine.setup_error();
    PollingProbe probe(machine, plain);
    frame::Program p(probe);
    tape_testing::configure(p, profile);
    Outcome r;
    switch (job) {
        case Job::write:
            std::copy(text.begin(), text.end(), p.buffer.bytes.begin());
            p.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(text.size()));
            tape::write_program_to_tape(p);
            break;
        case Job::read: tape::read_program_from_tape(p); break;
        case Job::calibrate: r.result = setup::calibrate_with_timer(p, p.tape.timer_out_port, 200);
    }
    machine.finish();
    r.counts = std::move(probe.counts);
    r.end = machine.now();
    r.bios_ticks = machine.peek_word(pc::k_bios_data_segment, pc::k_tick_count_offset);
    r.buffer.assign(p.buffer.bytes.begin(), p.buffer.bytes.begin() + p.buffer.count());
    r.transcript = transcript.str();
    return r;
}

void expect_same(const Outcome& call, const Outcome& plain) {
    ASSERT_EQ(call.counts.size(), plain.counts.size());
    for (std::size_t i = 0; i < call.counts.size(); ++i)
        ASSERT_EQ(call.counts[i], plain.counts[i]) << "loop " << i;
    EXPECT_EQ(call.end, plain.end);
    EXPECT_EQ(call.bios_ticks, plain.bios_ticks);
    EXPECT_TRUE(call.buffer == plain.buffer) << "the program buffers differ";
    EXPECT_EQ(call.transcript, plain.transcript);
    EXPECT_EQ(call.result, plain.result);
}

// A corpus program written by the tone engine, then read back from that recording, on the
// LPT1 interface (the input on the status port) and on CAS1 (the input on port 62h beside
// the timer output).
TEST(PollingCall, WritingAndReadingACorpusProgramCountAsSingleReads) {
    const std::string text = read_file(corpus_path("programs/CSMEZIRA.BAS"));
    for (const std::string profile : {"xt", "pc"}) {
        SCOPED_TRACE(profile);
        TempDir dir;
        const std::string tape_a = dir.file("a.wav");
        const std::string tape_b = dir.file("b.wav");
        const Outcome write_call = run(Job::write, profile, "", tape_a, text, false);
        const Outcome write_plain = run(Job::write, profile, "", tape_b, text, true);
        expect_same(write_call, write_plain);
        EXPECT_GT(write_call.counts.size(), 50'000u);
        EXPECT_TRUE(read_file(tape_a) == read_file(tape_b)) << "the recordings differ";

        const Outcome read_call = run(Job::read, profile, tape_a, "", "", false);
        const Outcome read_plain = run(Job::read, profile, tape_a, "", "", true);
        expect_same(read_call, read_plain);
        EXPECT_EQ(read_call.buffer, text);
        EXPECT_GT(read_call.counts.size(), 50'000u);
    }
}

// The timer calibration polls OUT2 of the 8253 (port 62h on the XT, 61h on the AT), and a
// 1 MHz-odd AT makes other counts than the XT.
TEST(PollingCall, TimerCalibrationCountsAsSingleReads) {
    for (const std::string profile : {"xt", "at"}) {
        SCOPED_TRACE(profile);
        const Outcome call = run(Job::calibrate, profile, "", "", "", false);
        const Outcome plain = run(Job::calibrate, profile, "", "", "", true);
        expect_same(call, plain);
        EXPECT_GT(call.result, 10);
        EXPECT_GE(call.counts.size(), 200u);
    }
}

}  // namespace
