// The bit and byte level of reception, with exact half-wave lengths in polling passes.
#include <gtest/gtest.h>

#include <array>

#include "tape/signal.h"
#include "tape/tape_support.h"

namespace {

using tape_testing::ScriptedInput;

constexpr std::uint16_t k_short = 22;  // a 2400 Hz half-wave at the shipped speed value 22
constexpr std::uint16_t k_long = 44;

// A program on a scripted input port (379h, bit 4) with the shipped thresholds 29/60/88.
class Reception : public ::testing::Test {
protected:
    Reception() : input(pc.machine(), 0x379, 0x10), program(input) {
        tape_testing::configure(program, "xt");
    }

    // A leader that the reception accepts: one measurement to settle the pair sum, then
    // `shorts` counted short measurements.
    void leader(int shorts = 2047) { input.length(k_short, 1 + shorts); }
    void start_bit() { input.length(k_long, 2); }
    void one() { input.length(k_short, 4); }
    void zero() { input.length(k_long, 2); }
    void byte(std::uint8_t b) {
        start_bit();
        for (int i = 0; i < 8; ++i) ((b >> i) & 1) ? one() : zero();
    }
    void stop_bits_and(int more_shorts) { input.length(k_short, 4 + more_shorts); }

    std::vector<std::uint8_t> receive(std::uint16_t max_count = 100) {
        std::vector<std::uint8_t> out(max_count);
        const auto n = tape::receive_bytes(program, 0x379, 0, out, max_count);
        out.resize(n);
        return out;
    }

    testing_support::ScriptedPc pc;
    ScriptedInput input;
    frame::Program program;
};

TEST_F(Reception, ThresholdsFollowTheSpeedValue) {
    struct Case {
        std::uint16_t s;
        std::int16_t result;
        std::uint16_t lower, long_pair, upper;
    };
    const Case cases[] = {
        {22, 0, 29, 60, 88},      {11, 0, 14, 29, 44},       {254, 0, 338, 698, 1016},
        {10, -1, 338, 698, 1016}, {255, -1, 338, 698, 1016},  // refused: previous values stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tape::apply_speed_value(program, c.s), c.result) << "s = " << c.s;
        const auto& r = program.tape.reception;
        EXPECT_EQ(r.pair_lower_bound, c.lower) << "s = " << c.s;
        EXPECT_EQ(r.long_pair_threshold, c.long_pair) << "s = " << c.s;
        EXPECT_EQ(r.pair_upper_bound, c.upper) << "s = " << c.s;
    }
}

TEST_F(Reception, InputMaskTakesSingleBitsOnly) {
    EXPECT_EQ(tape::set_input_mask(program, 0x30), 0);
    EXPECT_EQ(program.tape.reception.input_mask, 0x10);
    EXPECT_EQ(tape::set_input_mask(program, 0x80), 0x80);
    EXPECT_EQ(program.tape.reception.input_mask, 0x80);
    EXPECT_EQ(tape::set_input_mask(program, 0x100), 0);
    EXPECT_EQ(tape::set_input_mask(program, 0), 0);
}

TEST_F(Reception, MeasurementCountsPassesUntilTheEdge) {
    input.ctrl_at_end = false;
    input.length(5);
    input.length(1);
    input.length(700);
    EXPECT_EQ(tape::measure_half_period(program, 0x379), 5);
    EXPECT_EQ(tape::measure_half_period(program, 0x379), 1);
    EXPECT_EQ(tape::measure_half_period(program, 0x379), 700);
    EXPECT_EQ(tape::measure_half_period(program, 0x379), 1024);  // silent input
}

TEST_F(Reception, LeaderNeedsLeaderMinimumMeasurements) {
    struct Case {
        int counted_shorts;
        std::uint16_t start_pair_second;  // the half-wave that makes the long pair
        bool reads_byte;
    };
    const Case cases[] = {
        {2047, k_long, true},   // 2,047 short measurements, then the long one: a byte
        {2046, k_long, false},  // one too few: the long half-wave resets the count
        {2047, 38, true},       // pair 22 + 38 = 60, exactly the long threshold
        {2047, 65, true},       // pair 87 is below the upper bound
        {2047, 66, false},      // pair 88 = upper bound resets
    };
    for (const auto& c : cases) {
        ScriptedInput in(pc.machine(), 0x379, 0x10);
        frame::Program p(in);
        tape_testing::configure(p, "xt");
        in.length(k_short, 1 + c.counted_shorts);
        in.length(c.start_pair_second);
        in.length(k_long);
        const std::uint8_t b = 0xc1;
        for (int i = 0; i < 8; ++i) ((b >> i) & 1) ? in.length(k_short, 4) : in.length(k_long, 2);
        in.length(k_short, 300);
        std::vector<std::uint8_t> out(10);
        const auto n = tape::receive_bytes(p, 0x379, 0, out, 10);
        EXPECT_EQ(n >= 1 && out[0] == 0xc1, c.reads_byte)
            << "shorts " << c.counted_shorts << " then " << c.start_pair_second;
    }
}

TEST_F(Reception, LowerBoundPairCountsAsShort) {
    // Pairs of exactly 29 (14 + 15) are leader; below (14 + 14) they reset the count.
    input.length(15);
    for (int i = 0; i < 1024; ++i) {
        input.length(14);
        input.length(15);
    }
    input.length(45);  // the pair 15 + 45 = 60 is long
    input.length(k_long);
    for (int i = 0; i < 8; ++i) input.length(k_short, 4);
    input.length(k_short, 300);
    EXPECT_EQ(receive(), (std::vector<std::uint8_t>{0xff}));

    ScriptedInput in(pc.machine(), 0x379, 0x10);
    frame::Program p(in);
    tape_testing::configure(p, "xt");
    in.length(14, 2049);
    in.length(k_long, 2);
    for (int i = 0; i < 8; ++i) in.length(k_short, 4);
    std::vector<std::uint8_t> out(4);
    EXPECT_EQ(tape::receive_bytes(p, 0x379, 0, out, 4), 0);
}

TEST_F(Reception, ThreeShortsThenALongStillMakeAOne) {
    leader();
    start_bit();
    input.length(k_short, 3);  // bit 0: short, short, short, long = 1
    input.length(k_long);
    input.length(k_short, 2);  // bit 1: short, short, long = 0
    input.length(k_long);
    for (int i = 2; i < 8; ++i) zero();
    stop_bits_and(300);
    EXPECT_EQ(receive(), (std::vector<std::uint8_t>{0x01}));
}

TEST_F(Reception, GapEndsAfter255MeasurementsWithoutALongPair) {
    leader();
    byte(0xc1);
    stop_bits_and(250);  // 254 short measurements in the gap, then a long pair
    byte(0xc2);
    stop_bits_and(251);  // 255 short measurements: the signal has ended
    byte(0xc3);
    stop_bits_and(300);
    EXPECT_EQ(receive(), (std::vector<std::uint8_t>{0xc1, 0xc2}));
    EXPECT_GT(input.lengths_left(), 0u);
}

TEST_F(Reception, MaxCountEndsAtOnce) {
    leader();
    byte(0x41);
    stop_bits_and(10);
    byte(0x42);
    stop_bits_and(300);
    const auto left_after_first = 4 + 10 + 2 + 24;  // what follows the first byte, at least
    EXPECT_EQ(receive(1), (std::vector<std::uint8_t>{0x41}));
    EXPECT_GE(input.lengths_left(), static_cast<std::size_t>(left_after_first));
}

TEST_F(Reception, CtrlEndsTheReadingWithWhatArrived) {
    leader();
    byte(0xb1);
    stop_bits_and(0);
    byte(0xb2);
    input.length(k_short, 2);  // then the script ends: silence and Ctrl
    EXPECT_EQ(receive(), (std::vector<std::uint8_t>{0xb1, 0xb2}));
}

TEST_F(Reception, BytesAppearOnTheTopRowWithBit7Inverted) {
    leader();
    for (int i = 0; i < 82; ++i) {
        byte(static_cast<std::uint8_t>(0xc1 + i % 26));
        stop_bits_and(0);
    }
    input.length(k_short, 300);
    std::vector<std::uint8_t> out(100);
    program.pc.poke(0xb800, 1, 0x1e);
    ASSERT_EQ(tape::receive_bytes(program, 0x379, 0xb800, out, 100), 82);
    // Cells 0 and 1 were written again by bytes 81 and 82 (wrapping after cell 79).
    EXPECT_EQ(program.pc.peek(0xb800, 0), 'A' + 80 % 26);
    EXPECT_EQ(program.pc.peek(0xb800, 2), 'A' + 81 % 26);
    EXPECT_EQ(program.pc.peek(0xb800, 4), 'A' + 2);
    EXPECT_EQ(program.pc.peek(0xb800, 158), 'A' + 79 % 26);
    EXPECT_EQ(program.pc.peek(0xb800, 1), 0x1e);  // attributes untouched
}

TEST_F(Reception, BitTraceStoresPairsBitsAndByteEnds) {
    leader();
    start_bit();
    one();
    zero();
    for (int i = 2; i < 8; ++i) one();
    stop_bits_and(300);
    std::array<std::uint8_t, 64> out{};
    const auto n = tape::receive_bit_trace(program, 0x379, out, 64);
    // bit 1: three short pairs (44) then 01h; bit 0: one long pair (88) then 00h; ...; FFh
    std::vector<std::uint8_t> expected{44, 44, 44, 1, 88, 0};
    for (int i = 2; i < 8; ++i) expected.insert(expected.end(), {44, 44, 44, 1});
    expected.push_back(0xff);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + n), expected);
}

TEST_F(Reception, RecordedHalfPeriodsKeepTheLowByte) {
    input.ctrl_at_end = false;
    input.length(22);
    input.length(300);
    std::array<std::uint8_t, 3> out{};
    EXPECT_EQ(tape::record_half_periods(program, 0x379, out, 3), 3);
    EXPECT_EQ(out, (std::array<std::uint8_t, 3>{22, 300 - 256, 0}));  // silence: 1024 -> 0
}

}  // namespace
