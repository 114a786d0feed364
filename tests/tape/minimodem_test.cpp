// The outside world agrees: minimodem (1200 baud, mark 2400 Hz, space 1200 Hz, 1 start and
// 2 stop bits) decodes our tapes to the program and data-block layouts, and we read tapes
// that minimodem made (with a leader and a trailer added by sox).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tape/tape_support.h"
#include "tape/transfers.h"

namespace {

using tape_testing::data_block_frame;
using tape_testing::program_frame;
using tape_testing::TapePc;
using testing_support::corpus_path;
using testing_support::read_file;
using testing_support::write_file;
using Bytes = std::vector<std::uint8_t>;

// Shared by decoding and encoding, so that both directions use the same line settings.
constexpr const char* k_modem = "minimodem 1200 -M 2400 -S 1200 --stopbits 2";

bool have_tool(const char* name) {
    // The shell's exit status is 0 only when it finds the command; a shell that cannot be started
    // counts as a missing tool too.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself. The do/while makes it one statement.
#define NEED_TOOLS()                                             \
    do {                                                         \
        if (!have_tool("minimodem") || !have_tool("sox"))        \
            GTEST_SKIP() << "minimodem or sox is not installed"; \
    } while (0)

// Collects standard output only; a command that cannot be started gives an empty result.
Bytes run_capture(const std::string& command) {
    Bytes out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return out;
    // An int, so that EOF stays distinct from a data byte of 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    ::pclose(f);
    return out;
}

// The bytes of each carrier that minimodem finds. The short silence between two data
// blocks (the level holds while the next block is filled) can make it report a carrier of a
// byte or two there; such bursts are dropped.
std::vector<Bytes> decode(const std::string& wav) {
    // The decoded bytes of all carriers arrive as one stream on standard output, while the report
    // on each carrier goes to the log. The ndata counts in the log are what cuts the stream into
    // carriers again.
    const std::string log = wav + ".log";
    const Bytes all = run_capture(std::string(k_modem) + " --rx -f '" + wav + "' 2>'" + log + "'");
    std::vector<Bytes> carriers;
    const std::string text = read_file(log);
    std::size_t at = 0;
    std::size_t used = 0;
    while ((at = text.find("ndata=", at)) != std::string::npos) {
        // Steps over the six characters of "ndata=", so the number starts here and the next search
        // does not find the same place.
        at += 6;
        const auto n = static_cast<std::size_t>(std::stoul(text.substr(at)));
        // A count larger than the bytes left would run past the end of the stream, so the cutting
        // stops there.
        if (used + n > all.size()) break;
        if (n > 2) carriers.emplace_back(all.begin() + used, all.begin() + used + n);
        // Counted for dropped bursts as well. With counts of 1028, 1 and 1028 the third carrier
        // starts at byte 1029; skipping the burst here would shift it by one.
        used += n;
    }
    return carriers;
}

// minimodem sends `bytes`; sox puts `leader_s` of 2400 Hz before and 1 s after each block.
void encode(const std::vector<Bytes>& blocks, const std::string& wav, double leader_s = 5.0) {
    const std::string dir = wav + ".parts";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::string parts;
    // One format for the tones, equal in rate to the -R 48000 given to minimodem, since sox can
    // only join recordings of the same sample rate.
    const std::string tone = " -r 48000 -b 16 -c 1 ";
    ASSERT_EQ(std::system(("sox -n" + tone + "'" + dir + "/lead.wav' synth " +
                           std::to_string(leader_s) + " sine 2400 vol 0.5")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(
                  ("sox -n" + tone + "'" + dir + "/trail.wav' synth 1 sine 2400 vol 0.5").c_str()),
              0);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::string bin = dir + "/b" + std::to_string(i) + ".bin";
        const std::string out = dir + "/b" + std::to_string(i) + ".wav";
        write_file(bin, std::string(blocks[i].begin(), blocks[i].end()));
        ASSERT_EQ(std::system(
                      (std::string(k_modem) + " --tx -R 48000 --file '" + out + "' < '" + bin + "'")
                          .c_str()),
                  0);
        // Adds up in tape order. Two blocks give six recordings: leader, block, trailer, leader,
        // block, trailer, so the second block gets a full leader of its own.
        parts += " '" + dir + "/lead.wav' '" + out + "' '" + dir + "/trail.wav'";
    }
    ASSERT_EQ(std::system(("sox" + parts + " '" + wav + "'").c_str()), 0);
}

// Equal carriers, or their number, sizes and the first difference.
void expect_same(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected,
                 const std::string& what) {
    // An ASSERT, because the loop uses the same index in both lists.
    ASSERT_EQ(actual.size(), expected.size()) << what << ": carriers decoded";
    for (std::size_t k = 0; k < actual.size(); ++k) {
        // Ends as the index of the first difference. When one carrier is just a shorter copy of
        // the other, it is the shorter length: 1,027 of 1,028 equal bytes give 1027.
        std::size_t at = 0;
        const auto& a = actual[k];
        const auto& e = expected[k];
        while (at < a.size() && at < e.size() && a[at] == e[at]) ++at;
        EXPECT_TRUE(a == e) << what << ", block " << k << ": " << a.size() << " bytes decoded, "
                            << e.size() << " expected, first difference at " << at;
    }
}

TEST(Minimodem, DecodesOurProgramTapes) {
    NEED_TOOLS();
    const std::string text = read_file(corpus_path("programs/V6TXTDMP.BAS"));
    for (const char* profile : {"xt", "at", "pc", "yes", "msdos"}) {
        testing_support::TempDir dir;
        const auto wav = dir.file("prog.wav");
        {
            TapePc w(profile, "", wav, "\r\r");
            auto& p = w.program();
            p.record.tape_format = 0;
            p.flags.basicode3_format = false;
            // The program text is put straight into the buffer, without loading a file. buffer_end
            // has to be set with it, since it tells the writer where the text stops, and the size
            // must fit in 16 bits.
            std::copy(text.begin(), text.end(), p.buffer.bytes.begin());
            p.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(text.size()));
            tape::write_program_to_tape(p);
            // The machine is finished and w is gone at the end of this scope, before decode opens
            // the recording.
            w.pc.machine().finish();
        }
        expect_same(decode(wav), {program_frame(text)}, profile);
    }
}

TEST(Minimodem, DecodesOurDataBlocks) {
    NEED_TOOLS();
    const std::string source = read_file(corpus_path("data/BLDKR1.TXT"));  // two blocks
    for (const char* profile : {"xt", "msdos"}) {
        testing_support::TempDir dir;
        const auto wav = dir.file("data.wav");
        {
            TapePc w(profile, "", wav, "SRC.TXT\r\r\r");
            write_file(w.pc.dir_file("SRC.TXT"), source);
            tape::write_data_file_to_tape(w.program());
            w.pc.machine().finish();
        }
        // The expected frames cut the raw source at 1,024. This holds only for a source from which
        // the writer drops nothing: an LF after a CR in the first block would move every later
        // character up by one.
        expect_same(decode(wav),
                    {data_block_frame(0, source.substr(0, 1024), false),
                     data_block_frame(1, source.substr(1024), true)},
                    profile);
    }
}

TEST(Minimodem, WeReadItsProgramTapes) {
    NEED_TOOLS();
    const std::string text = read_file(corpus_path("programs/CSMEZIRA.BAS"));
    testing_support::TempDir dir;
    const auto wav = dir.file("mm.wav");
    // Made once, outside the loop, so all three profiles read the very same recording.
    encode({program_frame(text)}, wav);
    for (const char* profile : {"xt", "pc", "yes"}) {
        TapePc r(profile, wav, "", "\r\r");
        r.program().record.tape_format = 0;
        r.program().flags.basicode3_format = false;
        tape::read_program_from_tape(r.program());
        const auto& b = r.program().buffer;
        EXPECT_EQ(std::string(b.bytes.begin(), b.bytes.begin() + b.count()), text) << profile;
        // The word is part of messages such as "Checksum fout", so a text that came out right by
        // luck after a reported error still fails.
        EXPECT_EQ(r.pc.transcript().find("fout"), std::string::npos) << profile;
    }
}

TEST(Minimodem, WeReadItsDataBlocks) {
    NEED_TOOLS();
    const std::string source = read_file(corpus_path("data/ADRESSEN.TXT"));
    testing_support::TempDir dir;
    const auto wav = dir.file("mm.wav");
    encode({data_block_frame(0, source.substr(0, 1024), false),
            data_block_frame(1, source.substr(1024), true)},
           wav);
    TapePc r("xt", wav, "", "OUT.TXT\r\r\r");
    tape::read_data_file_from_tape(r.program());
    // Compared without any conversion, so this source, too, must hold no LF after a CR and no end
    // character.
    EXPECT_EQ(read_file(r.pc.dir_file("OUT.TXT")), source);
    EXPECT_EQ(r.pc.transcript().find("Het datablok"), std::string::npos);
}

}  // namespace
