// Programs written to tape read back unchanged, on every engine and in every format; the tape
// keeps its position between transfers; the layout on tape is the one the readers expect.
#include <gtest/gtest.h>

#include "tape/signal.h"
#include "tape/tape_support.h"
#include "tape/transfers.h"

namespace {

using tape_testing::TapePc;
using testing_support::corpus_path;
using testing_support::read_file;

enum class Format { basicode1, basicode3, boot };

// Sets all three fields on every call, so nothing is left over from an earlier transfer. A boot
// file uses tape format 0 and differs from BASICODE 1 only in boot_mode.
void set_format(frame::Program& p, Format f) {
    p.record.tape_format = f == Format::basicode3 ? 1 : 0;
    p.flags.basicode3_format = f == Format::basicode3;
    p.flags.boot_mode = f == Format::boot;
}

// Only the first content.size() bytes are overwritten; buffer_end decides what counts as the
// program. The content must fit the buffer array, and its size must fit 16 bits.
void fill_buffer(frame::Program& p, const std::string& content) {
    std::copy(content.begin(), content.end(), p.buffer.bytes.begin());
    p.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(content.size()));
}

std::string buffer_text(frame::Program& p) {
    return {p.buffer.bytes.begin(), p.buffer.bytes.begin() + p.buffer.count()};
}

// Writes the programs one after the other onto one tape image.
void write_programs(const std::string& profile, const std::string& wav,
                    const std::vector<std::string>& programs, Format format) {
    // Each transfer uses up two returns, and the key script is fixed when the machine is made, so
    // the keys for all programs are collected first.
    std::string keys;
    for (std::size_t i = 0; i < programs.size(); ++i) keys += "\r\r";
    // One machine writes all the programs, so each one follows the last on the same tape.
    TapePc w(profile, "", wav, keys);
    for (const auto& text : programs) {
        set_format(w.program(), format);
        // Filled again for each program, since writing a boot file can wrap the buffer's content
        // in place.
        fill_buffer(w.program(), text);
        tape::write_program_to_tape(w.program());
        // A write that was cut short reports the bytes sent "in plaats van" the full number. A
        // failure here leaves only this helper; the caller goes on.
        ASSERT_EQ(w.pc.transcript().find("in plaats van"), std::string::npos);
    }
    w.pc.machine().finish();
}

std::vector<std::string> read_programs(const std::string& profile, const std::string& wav,
                                       std::size_t count, Format format) {
    std::string keys;
    for (std::size_t i = 0; i < count; ++i) keys += "\r\r";
    // One machine for all the readings: a new one for each program would start at the beginning of
    // the tape again.
    TapePc r(profile, wav, "", keys);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        set_format(r.program(), format);
        tape::read_program_from_tape(r.program());
        out.push_back(buffer_text(r.program()));
    }
    // The transcript covers all the readings, so one search at the end is enough. These are
    // EXPECTs because a fatal ASSERT cannot be used in a function that returns a value.
    for (const char* m : {"Checksum fout", "foutieve start byte", "foutieve stop byte", "Leesfout",
                          "De checksum is"})
        EXPECT_EQ(r.pc.transcript().find(m), std::string::npos) << profile << ": " << m;
    return out;
}

// A boot file is padded to an even data length with one CR, which the reader keeps.
std::string expected_after(const std::string& text, Format format) {
    return format == Format::boot && text.size() % 2 != 0 ? text + "\r" : text;
}

TEST(ProgramRoundTrip, EveryEngineAndFormat) {
    const std::string programs[] = {read_file(corpus_path("programs/MHEYECAN.BAS")),
                                    read_file(corpus_path("programs/V8LINIEN.BAS"))};
    for (const char* profile : {"xt", "at", "pc", "yes", "msdos"}) {
        for (Format format : {Format::basicode3, Format::basicode1, Format::boot}) {
            for (const auto& text : programs) {
                // A new directory for each combination, so a reading cannot pick up the tape of an
                // earlier one.
                testing_support::TempDir dir;
                const auto wav = dir.file("tape.wav");
                write_programs(profile, wav, {text}, format);
                const auto back = read_programs(profile, wav, 1, format);
                EXPECT_EQ(back[0], expected_after(text, format))
                    << profile << ", format " << static_cast<int>(format) << ", " << text.size()
                    << " bytes";
            }
        }
    }
}

TEST(ProgramRoundTrip, CorpusProgramsOnTheTimerEngine) {
    for (const char* name : {"O4REKENF.BAS", "VABOEKHO.BAS", "QLSKYMAP.BAS", "RIDEMO.BAS"}) {
        const std::string text = read_file(corpus_path(std::string("programs/") + name));
        // An empty text would compare equal to an empty reading and prove nothing.
        ASSERT_FALSE(text.empty()) << name;
        testing_support::TempDir dir;
        write_programs("xt", dir.file("tape.wav"), {text}, Format::basicode1);
        EXPECT_EQ(read_programs("xt", dir.file("tape.wav"), 1, Format::basicode1)[0], text) << name;
    }
}

TEST(ProgramRoundTrip, AllByteValuesInBasicode1) {
    std::string text;
    // The values include 03h, which is on the tape as 83h, the same as the end byte. The reader
    // must not stop there, nor take 02h (82h on tape) for a new start.
    for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>(i));
    for (const char* profile : {"xt", "msdos"}) {
        testing_support::TempDir dir;
        write_programs(profile, dir.file("tape.wav"), {text}, Format::basicode1);
        EXPECT_EQ(read_programs(profile, dir.file("tape.wav"), 1, Format::basicode1)[0], text)
            << profile;
    }
}

TEST(ProgramRoundTrip, TwoProgramsReadBackOneAfterTheOther) {
    const std::string first = read_file(corpus_path("programs/MHSQUARE.BAS"));
    const std::string second = read_file(corpus_path("programs/RIFONT.BAS"));
    for (const char* profile : {"xt", "yes"}) {
        testing_support::TempDir dir;
        write_programs(profile, dir.file("tape.wav"), {first, second}, Format::basicode1);
        // The second reading starts where the first one left the tape, so it must find the second
        // leader without losing any of it.
        const auto back = read_programs(profile, dir.file("tape.wav"), 2, Format::basicode1);
        EXPECT_EQ(back[0], first) << profile;
        EXPECT_EQ(back[1], second) << profile;
    }
}

TEST(ProgramRoundTrip, LayoutOnTapeIsTheProgramFrame) {
    for (const char* profile : {"xt", "pc", "msdos"}) {
        testing_support::TempDir dir;
        write_programs(profile, dir.file("tape.wav"), {"10\r"}, Format::basicode1);
        TapePc r(profile, dir.file("tape.wav"), "");
        // Room for far more than the six bytes expected, so reception ends with the signal and an
        // extra byte after the checksum would show up.
        std::vector<std::uint8_t> raw(64);
        // Receives the bytes directly, past the frame tests that would strip the start byte, end
        // byte and checksum. The input bit is selected inside transfer mode, and both are undone
        // in reverse order.
        tape::enter_transfer_mode(r.program());
        tape::select_input_bit(r.program(), true);
        const auto n =
            tape::receive_bytes(r.program(), r.program().record.cassette_in_port, 0, raw, 64);
        tape::select_input_bit(r.program(), false);
        tape::leave_transfer_mode(r.program());
        raw.resize(n);
        // 82h, 31h B0h 8Dh with bit 7 inverted, 83h, checksum 82h^B1h^B0h^8Dh^83h = 8Dh.
        EXPECT_EQ(raw, (std::vector<std::uint8_t>{0x82, 0xb1, 0xb0, 0x8d, 0x83, 0x8d})) << profile;
    }
}

TEST(ProgramWrite, CtrlStopsAfterTheByteInProgress) {
    for (const char* profile : {"xt", "yes"}) {
        testing_support::TempDir dir;
        // 5 s of leader, then 9.2 ms per byte: Ctrl at 5.5 s falls in the data.
        TapePc w(profile, "", dir.file("tape.wav"), "\r\r", {{pc::ticks_from_ms(5500), "\x03"}});
        // 300 bytes take about 2.8 s, so the data is still running when Ctrl comes after some 0.5
        // s of it, at about 54 bytes.
        fill_buffer(w.program(), std::string(300, 'A'));
        set_format(w.program(), Format::basicode1);
        tape::write_program_to_tape(w.program());
        w.pc.machine().finish();
        const auto t = w.pc.transcript();
        const auto at = t.find("Er zijn ");
        // Must stop the test: npos + 8 wraps round to 7, and the number would be parsed from the
        // wrong place.
        ASSERT_NE(at, std::string::npos) << profile;
        // "Er zijn " is 8 characters long; stoi stops at the first character after the digits.
        const int sent = std::stoi(t.substr(at + 8));
        EXPECT_GT(sent, 20) << profile;
        EXPECT_LT(sent, 120) << profile;
        EXPECT_NE(t.find(" in plaats van 300 bytes weggeschreven."), std::string::npos) << profile;
        // Breaking off the write leaves the program in the buffer complete.
        EXPECT_EQ(w.program().buffer.count(), 300);

        // The tape holds the start byte and exactly the bytes sent, then nothing more.
        TapePc r(profile, dir.file("tape.wav"), "");
        std::vector<std::uint8_t> raw(400);
        tape::select_input_bit(r.program(), true);
        const auto n =
            tape::receive_bytes(r.program(), r.program().record.cassette_in_port, 0, raw, 400);
        // A signal that stops dead reads as 00h bytes until the end of the image is noticed.
        ASSERT_GE(n, sent + 1) << profile;
        // Index 0 is the start byte and 1 to sent are the data, so the tail starts at sent + 1.
        for (std::size_t i = static_cast<std::size_t>(sent) + 1; i < n; ++i)
            EXPECT_EQ(raw[i], 0x00) << profile << ", byte " << i;
        EXPECT_EQ(raw[0], 0x82);
        // The last byte counted as sent is a whole 'A' (C1h), not one broken off halfway.
        EXPECT_EQ(raw[static_cast<std::size_t>(sent)], 0xc1);
    }
}

TEST(ProgramWrite, BootWrappingAndItsLimit) {
    testing_support::TempDir dir;
    TapePc w("xt", "", dir.file("tape.wav"));
    auto& p = w.program();
    fill_buffer(p, "ABC");
    tape::prepare_boot_file(p);
    // "ABC" is padded with a CR to an even length, and the sum includes that CR but not the one in
    // front: 41h + 42h + 43h + 0Dh = D3h, stored low byte first. The length 7 is given because the
    // text ends in a zero byte.
    EXPECT_EQ(buffer_text(p), std::string("\x0d"
                                          "ABC\x0d\xd3\x00",
                                          7));
    EXPECT_NE(w.pc.transcript().find("De checksum waarde is 00D3"), std::string::npos);

    // One byte over the limit: the buffer is refused and keeps its length.
    fill_buffer(p, std::string(53241, 'x'));
    tape::prepare_boot_file(p);
    EXPECT_EQ(p.buffer.count(), 53241);
    EXPECT_NE(w.pc.transcript().find("De programmabuffer is te vol, geen creatie bootfile !!!"),
              std::string::npos);
    // The largest program accepted. Its length is even, so only the CR in front and the two sum
    // bytes are added: 53,240 + 3 = 53,243.
    fill_buffer(p, std::string(53240, 'x'));
    tape::prepare_boot_file(p);
    EXPECT_EQ(p.buffer.count(), 53243);
}

TEST(ProgramWrite, HalfPeriodDelayAndOutputCheck) {
    testing_support::ScriptedPc pc({.key_script = "\r"});
    auto& p = pc.program();
    EXPECT_EQ(tape::compute_half_period_delay(p, 22), 43);  // 22 x 1.95 = 42.9
    // The percentage is read at each call: 11 x 1.50 = 16.5.
    p.record.soft_write_percent = 150;
    EXPECT_EQ(tape::compute_half_period_delay(p, 11), 17);  // 16.5 rounds away from zero
    p.flags.ibm_mode = false;
    EXPECT_TRUE(tape::can_write_tape(p) == false);
    EXPECT_NE(pc.transcript().find("Dit systeem is niet geschikt voor BASICODE uitvoer."),
              std::string::npos);
}

}  // namespace
