// Reading a program from tape: the frame tests, the NO_LEADER format, the boot-file check,
// and the ways a reading ends early.
#include <gtest/gtest.h>

#include "tape/tape_support.h"
#include "tape/transfers.h"

namespace {

using tape_testing::program_frame;
using tape_testing::TapeImage;
using tape_testing::TapePc;
using Bytes = std::vector<std::uint8_t>;

// Bytes are on the tape with bit 7 inverted: 'A' (41h) becomes C1h. The cast to an unsigned byte
// comes first, so a char above 7Fh is not sign-extended before the XOR.
Bytes with_bit7(std::string_view text) {
    Bytes out;
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c) ^ 0x80);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The frame checksum is the XOR of the bytes as they stand on tape, start and end bytes counted
// in. For ABCDEF the six letters give 07h, so 82h ^ 07h ^ 83h = 06h.
std::uint8_t xor_of(const Bytes& bs) {
    std::uint8_t x = 0;
    for (auto b : bs) x ^= b;
    return x;
}

// Builds the content of a boot file: a CR, the data, then the 14-bit sum of the data, low byte
// first. "ABCD" adds up to 010Ah and gives 0Dh 41h 42h 43h 44h 0Ah 01h. The CR is not in the sum,
// and odd data is not padded, so a test can offer the reader a length it must reject.
Bytes boot_content(std::string_view data, int sum_delta = 0) {
    std::uint16_t sum = 0;
    for (char c : data)
        sum = static_cast<std::uint16_t>((sum + static_cast<std::uint8_t>(c)) & 0x3fff);
    // Added after the mask, so the stored sum is off by exactly this much: 010Ah + 1 = 010Bh.
    sum = static_cast<std::uint16_t>(sum + sum_delta);
    Bytes out;
    out.reserve(data.size() + 3);
    out.push_back(0x0d);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(static_cast<std::uint8_t>(sum & 0xff));
    out.push_back(static_cast<std::uint8_t>(sum >> 8));
    return out;
}

std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

struct ReadResult {
    std::string buffer;
    std::string transcript;
};

// Reads the bytes through a complete transfer on a fresh machine. The format number and its flag
// must agree: basicode3_format is set for format 1 only.
ReadResult read_tape(const Bytes& on_tape, std::uint16_t format, bool boot = false) {
    testing_support::TempDir dir;
    TapeImage image;
    image.block(on_tape);
    image.write(dir.file("in.wav"));
    TapePc t("xt", dir.file("in.wav"), "", "\r\r");
    auto& p = t.program();
    p.record.tape_format = format;
    p.flags.basicode3_format = format == 1;
    p.flags.boot_mode = boot;
    tape::read_program_from_tape(p);
    // The text is cut by count, not at a zero byte, because a buffer can hold 00h, as in the boot
    // case that is too short.
    const auto n = p.buffer.count();
    return {std::string(p.buffer.bytes.begin(), p.buffer.bytes.begin() + n), t.pc.transcript()};
}

constexpr const char* k_checksum_message = "Checksum fout, de gelezen waarde was: ";
constexpr const char* k_start_message = "Het programma bevat een foutieve start byte.";
constexpr const char* k_stop_message = "Het programma bevat een foutieve stop byte.";

TEST(ReadProgram, FrameTests) {
    const Bytes body = with_bit7("ABCDEF");
    // Its checksum is taken over what is really on the tape, so only the start byte message may
    // appear.
    const Bytes no_start = concat({body, {0x83}});
    // Without an end byte the reader cannot tell the checksum from data: 82h ^ 07h = 85h lands in
    // the buffer as 05h, and no checksum is reported.
    const Bytes no_end = concat({{0x82}, body});
    struct Case {
        const char* name;
        Bytes tape;
        std::string buffer;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    };
    // Each case names the messages it expects and the ones that must stay away, so one fault may
    // not raise a second message. The wrong checksum 11h is shown in decimal as 17, beside the
    // computed 6.
    const Case cases[] = {
        {"correct",
         program_frame("ABCDEF"),
         "ABCDEF",
         {"Het aantal gelezen bytes is 6"},
         {k_checksum_message, k_start_message, k_stop_message}},
        {"extra FFh",
         concat({program_frame("ABCDEF"), {0xff}}),
         "ABCDEF",
         {"Het aantal gelezen bytes is 6"},
         {k_checksum_message, k_start_message, k_stop_message}},
        {"wrong checksum",
         concat({{0x82}, body, {0x83, 0x11}}),
         "ABCDEF",
         {"Checksum fout, de gelezen waarde was: 17\r\nDe berekende waarde is: " +
          std::to_string(xor_of(concat({{0x82}, body, {0x83}})))},
         {k_start_message, k_stop_message}},
        {"no start byte",
         concat({no_start, {xor_of(no_start)}}),
         "ABCDEF",
         {k_start_message},
         {k_checksum_message, k_stop_message}},
        {"no end byte",
         concat({no_end, {xor_of(no_end)}}),
         "ABCDEF" + std::string(1, static_cast<char>(xor_of(no_end) ^ 0x80)),
         {k_stop_message},
         {k_checksum_message, k_start_message}},
    };
    for (const auto& c : cases) {
        const auto r = read_tape(c.tape, 0);
        EXPECT_EQ(r.buffer, c.buffer) << c.name;
        for (const auto& s : c.shown)
            EXPECT_NE(r.transcript.find(s), std::string::npos) << c.name << ": " << s;
        for (const auto& s : c.not_shown)
            EXPECT_EQ(r.transcript.find(s), std::string::npos) << c.name << ": " << s;
    }
}

TEST(ReadProgram, NoLeaderFormatKeepsTheFrame) {
    const Bytes tape = program_frame("10 REM\r");
    const auto r = read_tape(tape, 2);
    // Start byte, end byte and checksum all stay in the buffer, with bit 7 inverted like the data.
    // The literal is split after \x02 because a hex escape would otherwise take in the digits 1
    // and 0.
    EXPECT_EQ(r.buffer,
              "\x02"
              "10 REM\r\x03" +
                  std::string(1, static_cast<char>(tape.back() ^ 0x80)));
    EXPECT_NE(r.transcript.find("er wordt niet naar de begintoon (= de leader) gezocht."),
              std::string::npos);
    // The frame is kept as data here, so none of the frame tests may report on it.
    for (const char* m : {k_checksum_message, k_start_message, k_stop_message})
        EXPECT_EQ(r.transcript.find(m), std::string::npos) << m;
}

TEST(ReadProgram, BootFileCheck) {
    struct Case {
        const char* name;
        Bytes content;
        std::string buffer;
        std::vector<std::string> shown;
    };
    const Bytes good = boot_content("ABCD");
    const Bytes bad = boot_content("ABCD", 1);
    // The CR goes in the four longer cases, even when it is wrong. A wrong sum leaves its two
    // bytes behind the data, so they can be inspected. A content of two bytes cannot hold a CR and
    // a sum, and stays whole.
    const Case cases[] = {
        {"matching sum", good, "ABCD", {"Boot file controleren, momentje A.U.B."}},
        {"wrong sum",
         bad,
         "ABCD" + as_text(Bytes(bad.end() - 2, bad.end())),
         {"De checksum is 010A in plaats van 010B"}},
        {"even length",
         boot_content("ABC"),
         "ABC",
         {"Leesfout: aantal gelezen data bytes is oneven."}},
        {"no CR first",
         concat({{'X'}, Bytes(good.begin() + 1, good.end())}),
         "ABCD",
         {"Leesfout: eerste byte is incorrect (geen CR)."}},
        {"too short",
         Bytes{0x0d, 0x00},
         std::string("\x0d\x00", 2),
         {"Leesfout: aantal gelezen data bytes is oneven."}},
    };
    for (const auto& c : cases) {
        // The boot content goes inside a normal program frame, so the frame tests pass first and
        // only the boot check can complain.
        const auto r = read_tape(program_frame(as_text(c.content)), 0, true);
        EXPECT_EQ(r.buffer, c.buffer) << c.name;
        for (const auto& s : c.shown)
            EXPECT_NE(r.transcript.find(s), std::string::npos) << c.name << ": " << s;
    }
}

TEST(ReadProgram, EndOfTapeEndsAWaitingRead) {
    testing_support::TempDir dir;
    TapeImage image;
    // 200 cycles are 400 half-waves, well under the 2,047 short measurements a leader needs.
    image.cycles_2400(200);  // too short a leader: the reading waits for a start bit
    image.silence(1.0);
    image.write(dir.file("in.wav"));
    TapePc t("xt", dir.file("in.wav"), "", "\r\r");
    tape::read_program_from_tape(t.program());
    EXPECT_TRUE(t.program().buffer.empty());
    EXPECT_NE(t.pc.transcript().find("Het aantal gelezen bytes is 0"), std::string::npos);
    // 0040:0017h is the BIOS keyboard state and bit 2 is Ctrl, which must not stay down for the
    // next transfer.
    EXPECT_EQ(t.program().pc.peek(0x40, 0x17) & 0x04, 0);  // the abort is cleared again
}

TEST(ReadProgram, CtrlDuringTheReadKeepsWhatArrived) {
    testing_support::TempDir dir;
    TapeImage image;
    image.block(program_frame(std::string(600, 'A')));
    image.write(dir.file("in.wav"));
    // The leader lasts 5 s and each byte 9.2 ms: Ctrl at 6 s falls in the data.
    TapePc t("xt", dir.file("in.wav"), "", "\r\r", {{pc::ticks_from_ms(6000), "\x03"}});
    tape::read_program_from_tape(t.program());
    const auto n = t.program().buffer.count();
    // One second of data at 9.2 ms per byte is about 108 bytes; the bounds leave room on both
    // sides.
    EXPECT_GT(n, 50);
    EXPECT_LT(n, 200);
    // The end byte never arrived, so an aborted reading reports it as missing.
    EXPECT_NE(t.pc.transcript().find(k_stop_message), std::string::npos);
    EXPECT_EQ(t.program().buffer.bytes[0], 'A');
}

TEST(ReadProgram, BytesAppearOnTheTopRowAsTheyArrive) {
    testing_support::TempDir dir;
    TapeImage image;
    image.block(program_frame("HELLO"));
    image.write(dir.file("in.wav"));
    TapePc t("xt", dir.file("in.wav"), "", "\r\r");
    t.program().record.tape_format = 0;
    t.program().flags.basicode3_format = false;
    tape::read_program_from_tape(t.program());
    // Every received byte with bit 7 inverted, the start byte 82h (as 02h) first.
    std::string row;
    // A text cell is a character and an attribute byte, so the characters are at even offsets.
    // Seven cells cover the start byte, five letters and the end byte.
    for (int cell = 0; cell < 7; ++cell)
        row.push_back(
            static_cast<char>(t.program().pc.peek(0xb800, static_cast<std::uint16_t>(2 * cell))));
    EXPECT_EQ(row, "\x02HELLO\x03");
}

}  // namespace
