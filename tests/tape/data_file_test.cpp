// Data files: written block by block and read back into a disk file; the block tests, the
// repeat after rewinding, and the faults of the disk and of the transfer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tape/detail/data_blocks.h"
#include "tape/tape_support.h"
#include "tape/transfers.h"

namespace {

using tape_testing::data_block_frame;
using tape_testing::TapeImage;
using tape_testing::TapePc;
using testing_support::corpus_path;
using testing_support::read_file;
using testing_support::write_file;

// What the reader gives back for a source file: up to the first 1Ah or 04h (the end mark),
// CR LF... as CR.
std::string as_read_back(const std::string& source) {
    std::string out;
    bool after_cr = false;
    for (char c : source) {
        // Neither end character is kept, so the text stops just before it: "AB\x1a\x04" gives
        // "AB".
        if (c == '\x1a' || c == '\x04') break;
        // A dropped LF leaves after_cr as it was, so a whole run of them goes: "A\r\n\nB\nC\r\nD"
        // becomes "A\rB\nC\rD". The B clears it, which is why the lone LF after B survives.
        if (after_cr && c == '\n') continue;
        after_cr = c == '\r';
        out.push_back(c);
    }
    return out;
}

// Exactly n characters, the same on every call. The text holds no LF and no end character, so it
// must come back unchanged. Letters and CRs repeat together only after 26 * 37 = 962 characters,
// so two successive blocks differ: block 0 starts with A, block 1 (i = 1024) with K. A block read
// twice or left out therefore shows in the comparison.
std::string sample_text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += (i % 37 == 36) ? '\r' : char('A' + i % 26);
    return s;
}

// Positions count from 0 and must lie inside s. The program's warning counts from 1, so a 04h put
// at 1100 is reported at 1101.
std::string with_at(std::string s, std::initializer_list<std::size_t> positions, char c) {
    for (std::size_t at : positions) s[at] = c;
    return s;
}

// Writes `source` with choice 4; returns the transcript.
std::string write_data_file(const std::string& profile, const std::string& wav,
                            const std::string& source, std::vector<pc::TimedKeys> timed = {}) {
    TapePc w(profile, "", wav, "SRC.TXT\r\r\r", std::move(timed));
    // The source belongs in the PC's own folder, so it can only be written once w exists, and it
    // must be there before the dialogue asks for it.
    write_file(w.pc.dir_file("SRC.TXT"), source);
    tape::write_data_file_to_tape(w.program());
    // The machine is finished before this function returns, because the callers open the recording
    // straight afterwards.
    w.pc.machine().finish();
    return w.pc.transcript();
}

// What one reading left behind, copied out while the PC still exists. file_exists is looked up on
// the disk, so a test can tell that OUT.TXT is gone without relying on the text in file.
struct ReadBack {
    std::string file;
    std::string transcript;
    std::string buffer;
    bool file_exists = false;
};

ReadBack read_data_file(const std::string& profile, const std::string& wav,
                        const std::string& keys = "OUT.TXT\r\r\r",
                        std::vector<pc::TimedKeys> timed = {}, std::vector<pc::Fault> faults = {},
                        const std::function<void(frame::Program&)>& setup = {}) {
    TapePc r(profile, wav, "", keys, std::move(timed), std::move(faults));
    // setup runs on the finished PC but before the dialogue, so flags it changes hold for the
    // whole reading.
    if (setup) setup(r.program());
    tape::read_data_file_from_tape(r.program());
    auto& b = r.program().buffer;
    // The values follow the field order of ReadBack. Only the first count() bytes of the buffer
    // are taken; what lies beyond them is not part of the result.
    return {read_file(r.pc.dir_file("OUT.TXT")), r.pc.transcript(),
            std::string(b.bytes.begin(), b.bytes.begin() + b.count()),
            std::filesystem::exists(r.pc.dir_file("OUT.TXT"))};
}

// Writes each source, checks the dialogue of the writer, then reads the same tape on a new PC. The
// block count follows from the end mark, which needs a place of its own among the 1,024 characters
// of a block: 1,023 characters would fit in one block, 1,024 need a second one for the mark alone,
// and 2,048 need three. An empty file still takes one block.
TEST(DataFileRoundTrip, TextComesBackWithSingleCarriageReturns) {
    struct Case {
        const char* name;
        std::string source;
        int blocks;
        const char* warning = nullptr;  // about 04h characters, before the writing starts
    };
    const std::string end_marks = "Bij het teruglezen eindigt het bestand daar.";
    const Case cases[] = {
        {"1,500 characters", sample_text(1500), 2},
        {"exactly 1,024", read_file(corpus_path("data/EXACT1K.TXT")), 2},
        {"1,025: one character in the last block", sample_text(1025), 2},
        {"empty", "", 1},
        {"CR LF LF and a lone LF", "A\r\n\nB\nC\r\nD", 1},
        {"1Ah inside",
         "ABC\x1a"
         "DEF",
         1},
        {"corpus, 2 blocks", read_file(corpus_path("data/ADRESSEN.TXT")), 2},
        {"exactly 2,048", read_file(corpus_path("data/EXACT2K.TXT")), 3},
        // 04h goes to tape as the end mark: the file is written whole, and read back it ends
        // at the first one. The position counts the file's characters, LFs included.
        {"04h after CR LF", "A\r\n\x04" "B", 1, "Het bestand bevat 1 teken 04h, op positie 4."},
        {"04h in the second block", with_at(sample_text(1500), {1100, 1200, 1300}, '\x04'), 2,
         "Het bestand bevat 3 tekens 04h, het eerste op positie 1101."},
        {"04h first character", "\x04" "ABC", 1, "Het bestand bevat 1 teken 04h, op positie 1."},
        {"04h after 1Ah does not go to tape", "AB\x1a\x04", 1},
    };
    for (const auto& c : cases) {
        testing_support::TempDir dir;
        const auto wav = dir.file("data.wav");
        const auto written = write_data_file("xt", wav, c.source);
        // Finding number N and not N + 1 fixes the count. The number on screen starts at 1,
        // whereas the number stored in the blocks starts at 0.
        EXPECT_NE(written.find("start wegschrijven data blok " + std::to_string(c.blocks)),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(written.find("start wegschrijven data blok " + std::to_string(c.blocks + 1)),
                  std::string::npos)
            << c.name;
        if (c.warning) {
            // The three lines are matched as one string, so their order counts too: position,
            // consequence, and only then the announcement that writing can begin.
            const std::string expected = std::string(c.warning) + "\r\n" + end_marks + "\r\n" +
                                         "Het wegschrijven van het bestand kan beginnen.";
            EXPECT_NE(written.find(expected), std::string::npos) << c.name << "\n" << written;
        } else {
            // A file without a 04h that reaches the tape must not mention the character at all;
            // this includes the case where 1Ah ends the text before it.
            EXPECT_EQ(written.find("04h"), std::string::npos) << c.name;
        }
        const auto r = read_data_file("xt", wav);
        EXPECT_EQ(r.file, as_read_back(c.source)) << c.name;
        // Both the start byte and the stop byte message begin with these words, so one search
        // rules out both.
        EXPECT_EQ(r.transcript.find("Het datablok"), std::string::npos) << c.name;
        EXPECT_EQ(r.transcript.find("Checksum fout"), std::string::npos) << c.name;
    }
}

// The other profiles write and read their own tape. This proves that the two directions agree with
// each other; an error made alike in both would pass here, and is left to the comparison with
// minimodem.
TEST(DataFileRoundTrip, SoftwareEngineAndCas1) {
    const std::string source = read_file(corpus_path("data/BLDKR1.TXT"));
    for (const char* profile : {"yes", "msdos", "pc", "at"}) {
        testing_support::TempDir dir;
        write_data_file(profile, dir.file("data.wav"), source);
        EXPECT_EQ(read_data_file(profile, dir.file("data.wav")).file, as_read_back(source))
            << profile;
    }
}

TEST(DataFileRead, BufferShowsTheLastBatchAsText) {
    testing_support::TempDir dir;
    write_data_file("xt", dir.file("data.wav"), "HELLO");
    const auto r = read_data_file("xt", dir.file("data.wav"));
    // An ASSERT, because the checks below index up to 1026 and need a buffer of that length.
    ASSERT_EQ(r.buffer.size(), 1030u);
    // The buffer holds the bytes with the top bit flipped back: start byte 0x81 shows as 0x01, and
    // the text follows the number byte at index 2. Five letters and the end mark make up the rest
    // of the eight bytes.
    EXPECT_EQ(r.buffer.substr(0, 8),
              std::string("\x01\x80HELLO\x04", 8));  // number 0 inverted twice
    // The stop byte follows 2 leading bytes and 1,024 data bytes, so it sits at 2 + 1024 = 1026;
    // 0x83 shows as 0x03.
    EXPECT_EQ(r.buffer[1026], '\x03');
}

// A tape of data blocks made in the test, so that a block can carry a fault.
std::string block_tape(testing_support::TempDir& dir,
                       const std::vector<std::vector<std::uint8_t>>& blocks) {
    // The returned path lies inside dir, so the caller must keep dir alive until the tape has been
    // read.
    TapeImage image;
    for (const auto& b : blocks) image.block(b, 12000, 2400);
    image.write(dir.file("blocks.wav"));
    return dir.file("blocks.wav");
}

// Each tape carries a single fault, so the message found belongs to that fault alone. The frames
// are 1,028 bytes long: start byte, number, 1,024 data bytes, stop byte at index 1026, checksum
// last. The faulty block is full and has no end mark, so the reader must go on to the block with
// Z, and the file shows that the faulty data was kept.
TEST(DataFileRead, BlockFaultsAreReported) {
    const std::string full(1024, 'x');
    auto bad_checksum = data_block_frame(0, full, false);
    // Only the checksum changes, by its lowest bit, so the value read and the value computed
    // differ by exactly 1.
    bad_checksum.back() ^= 0x01;
    auto bad_start = data_block_frame(0, full, false);
    bad_start[0] = 0x80;
    // The checksum is an XOR over the frame, so XORing in the old and the new byte keeps it valid.
    // Without this step the block would have a checksum error as well as a wrong start byte.
    bad_start.back() ^= 0x81 ^ 0x80;
    auto bad_stop = data_block_frame(0, full, false);
    bad_stop[1026] = 0x82;
    bad_stop.back() ^= 0x83 ^ 0x82;
    auto end_byte_84 = data_block_frame(0, "END", false);
    // 0x84 takes the place of the usual 0x83, with the checksum corrected by 0x83 ^ 0x84 = 0x07.
    // This one is used below as a stop byte that must be accepted.
    end_byte_84[1026] = 0x84;
    end_byte_84.back() ^= 0x83 ^ 0x84;
    const auto last = data_block_frame(1, "Z", true);
    // A sound frame in itself; it is wrong only as the second block, where number 1 is due.
    const auto repeated_number = data_block_frame(0, "Z", true);
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> blocks;
        std::string shown;
        std::string file;
        std::string keys;  // with interruption: name, start, repeat? n, then go on or end
    };
    // The checksum as it stands on the tape. c ^ 1 undoes the flipped bit and gives the value the
    // reader must compute.
    const std::uint8_t c = bad_checksum.back();
    const Case cases[] = {
        {"checksum",
         {bad_checksum, last},
         "Checksum fout, gelezen waarde = " + std::to_string(c) +
             "  berekende waarde = " + std::to_string(c ^ 1),
         full + "Z",
         "OUT.TXT\r\rn\rn\r\r\r"},
        {"start byte",
         {bad_start, last},
         "Het datablok bevat een onjuiste startbyte.",
         full + "Z",
         "OUT.TXT\r\rn\rn\r\r\r"},
        {"stop byte",
         {bad_stop, last},
         "Het datablok bevat een onjuiste stopbyte.",
         full + "Z",
         "OUT.TXT\r\rn\rn\r\r\r"},
        {"block number",
         {data_block_frame(0, full, false), repeated_number},
         "Er is een onjuist bloknummer gelezen: 0 i.p.v. 1",
         full + "Z",
         "OUT.TXT\r\rn\r\r\r"},
    };
    for (const auto& k : cases) {
        testing_support::TempDir dir;
        const auto wav = block_tape(dir, k.blocks);
        // With interruption: the repeat question, answered n.
        const auto stop = read_data_file("xt", wav, k.keys);
        EXPECT_NE(stop.transcript.find(k.shown), std::string::npos) << k.name;
        EXPECT_NE(stop.transcript.find("Wilt u het datablok opnieuw inlezen?"), std::string::npos)
            << k.name;
        // Answering n keeps the block as it was read, so the file is the same as in the run
        // without questions.
        EXPECT_EQ(stop.file, k.file) << k.name;
        // Without interruption: reported and accepted, no question.
        const auto go_on =
            read_data_file("xt", wav, "OUT.TXT\r\r\r", {}, {},
                           [](frame::Program& p) { p.flags.data_error_stop = false; });
        EXPECT_NE(go_on.transcript.find(k.shown), std::string::npos) << k.name;
        EXPECT_EQ(go_on.transcript.find("opnieuw inlezen"), std::string::npos) << k.name;
        EXPECT_EQ(go_on.file, k.file) << k.name;
    }

    testing_support::TempDir dir;
    // The frame was made without an end mark, so all 1,024 characters belong to the file: the 3 of
    // END and 1,021 spaces.
    const auto r = read_data_file("xt", block_tape(dir, {end_byte_84}));
    EXPECT_EQ(r.file, "END" + std::string(1021, ' '));  // the generator fills with spaces
    EXPECT_EQ(r.transcript.find("stopbyte"), std::string::npos);
}

TEST(DataFileRead, ControlCharactersAreCountedAndShownAsHashInBasicode3) {
    // The literal is cut after each escape because B and C are hexadecimal digits: "\x07B" would
    // be read as the single character 0x7B.
    const std::string data = std::string(
        "A\x07"
        "B\x09"
        "C");
    for (bool basicode3 : {true, false}) {
        testing_support::TempDir dir;
        const auto wav = block_tape(dir, {data_block_frame(0, data, true)});
        const auto r =
            read_data_file("xt", wav, "OUT.TXT\r\rn\rj\r\r", {}, {},
                           [&](frame::Program& p) { p.flags.basicode3_format = basicode3; });
        // The count is 1 in both modes: 07h is counted and the tab is not. The flag decides only
        // whether the counted character is replaced by a hash in the file.
        EXPECT_NE(r.transcript.find("Er zijn 1 controlkarakters gedetecteerd."), std::string::npos);
        EXPECT_EQ(r.file, basicode3 ? "A#B\tC" : data) << basicode3;
    }
}

TEST(DataFileRead, FaultyBlockIsReadAgainAfterRewinding) {
    testing_support::TempDir dir;
    const auto wav = dir.file("data.wav");
    const std::string source = sample_text(1500);
    write_data_file("xt", wav, source);
    // Ctrl at 6 s cuts the first block short; the user rewinds the deck and answers j.
    const auto r =
        read_data_file("xt", wav, "OUT.TXT\r\r\x14rj\r\r", {{pc::ticks_from_ms(6000), "\x03"}});
    EXPECT_NE(r.transcript.find("Het gelezen blok bezit een foutieve lengte: "), std::string::npos);
    EXPECT_NE(r.transcript.find("Datablok nummer 2 is gelezen."), std::string::npos);
    // Compared with the source directly, since sample_text holds nothing that the conversion
    // drops. A leftover of the shortened first attempt would make the file differ.
    EXPECT_EQ(r.file, source);
}

TEST(DataFileRead, FullDiskEndsTheReadingAndLeavesNoPartOfTheFile) {
    testing_support::TempDir dir;
    const auto wav = dir.file("data.wav");
    const std::string source = sample_text(5000);  // more than the 4,096-byte file buffer
    write_data_file("xt", wav, source);
    // The write fails after 1,000 bytes, so part of the file has already reached the disk when the
    // error comes. The test is about that part being removed.
    pc::Fault full{.op = pc::Fault::Op::write,
                   .name = "",
                   .after_bytes = 1000,
                   .code = pc::io::disk_write_error};
    const auto r = read_data_file("xt", wav, "OUT.TXT\r\r\r", {}, {full});
    EXPECT_NE(r.transcript.find("Schrijffout bestand! Schijf vol?"), std::string::npos);
    EXPECT_FALSE(r.file_exists) << "a file of 1000 of its 5000 characters would look whole";
}

TEST(DataFileRead, FileThatCannotBeCreatedEndsTheDialogue) {
    testing_support::TempDir dir;
    write_data_file("xt", dir.file("data.wav"), "ABC");
    pc::Fault no_create{
        .op = pc::Fault::Op::create, .name = "", .after_bytes = 0, .code = pc::io::access_denied};
    const auto r = read_data_file("xt", dir.file("data.wav"), "OUT.TXT\r\r", {}, {no_create});
    // The dialogue must end before it announces the reading. The key script is therefore one Enter
    // shorter than the default one.
    EXPECT_EQ(r.transcript.find("Het lezen van het bestand kan beginnen."), std::string::npos);
}

TEST(DataFileRead, ExistingFileIsKeptOnNo) {
    testing_support::TempDir dir;
    write_data_file("xt", dir.file("data.wav"), "ABC");
    // Built by hand instead of through read_data_file, because the old file has to be in the PC's
    // folder before the dialogue starts.
    TapePc r("xt", dir.file("data.wav"), "", "OUT.TXT\rn\r");
    write_file(r.pc.dir_file("OUT.TXT"), "OLD");
    tape::read_data_file_from_tape(r.program());
    EXPECT_NE(r.pc.transcript().find("Het bestand OUT.TXT bestaat al. Overschrijven? J/n : "),
              std::string::npos);
    EXPECT_EQ(read_file(r.pc.dir_file("OUT.TXT")), "OLD");
}

TEST(DataFileWrite, CtrlEndsTheFileEarly) {
    testing_support::TempDir dir;
    // 3,000 characters need three blocks. Ctrl comes during the first, so the start of block 2
    // must never be announced.
    const auto t = write_data_file("xt", dir.file("data.wav"), sample_text(3000),
                                   {{pc::ticks_from_ms(7000), "\x03"}});
    EXPECT_NE(t.find("Voortijdige beeindiging van: schrijf databestand."), std::string::npos);
    EXPECT_EQ(t.find("start wegschrijven data blok 2"), std::string::npos);
}

// The received count includes the start byte and the number, so a scan may look at no more than
// received - 2 data bytes. last is signed because an end mark in first place gives -1. When no
// data arrived, last is 0 just as for a single character, so only characters tells these two
// apart.
TEST(DataBlockScan, LastIndexAndCharacters) {
    struct Case {
        std::string data;  // plain text; '|' stands for the end mark
        std::uint16_t received;
        std::int16_t last;
        std::uint16_t characters;
        bool end_found;
    };
    const Case cases[] = {
        {"AB|", 1028, 1, 2, true},
        {"A|", 1028, 0, 1, true},  // one character before the end mark
        {"|", 1028, -1, 0, true},
        {"A", 2, 0, 0, false},   // nothing of the data area arrived
        {"AB", 4, 1, 2, false},  // a short block: the scan stops at the last byte received
        {std::string(1024, 'x'), 1028, 1023, 1024, false},
    };
    for (const auto& c : cases) {
        // The rest of the area is filled with y rather than zeros. A scan that ran past the
        // received bytes would count them: "AB" with 4 received must give 2, not more.
        std::vector<std::uint8_t> area(1024, 'y' ^ 0x80);
        for (std::size_t i = 0; i < c.data.size(); ++i)
            area[i] = c.data[i] == '|' ? 0x84 : static_cast<std::uint8_t>(c.data[i] ^ 0x80);
        const auto scan = tape::detail::scan_data_block(area, c.received, true);
        EXPECT_EQ(scan.last, c.last) << c.data.substr(0, 4) << " / " << c.received;
        EXPECT_EQ(scan.characters, c.characters) << c.data.substr(0, 4) << " / " << c.received;
        EXPECT_EQ(scan.end_found, c.end_found) << c.data.substr(0, 4) << " / " << c.received;
    }
}

TEST(DataErrorMode, ChoiceOneInterruptsAnythingElseGoesOn) {
    struct Case {
        const char* keys;
        bool stop;
    };
    for (const Case c : {Case{"2\r", false}, Case{"1\r", true}, Case{"x\r", false}}) {
        testing_support::ScriptedPc pc({.key_script = c.keys});
        auto& p = pc.program();
        tape::change_data_error_mode(p);
        // The flag and the number in the record describe the same choice and must change together.
        // Any answer other than 1, such as x, gives false and 0.
        EXPECT_EQ(p.flags.data_error_stop, c.stop) << c.keys;
        EXPECT_EQ(p.record.data_error_mode, c.stop ? 1 : 0) << c.keys;
        EXPECT_NE(pc.transcript().find(" Geen onderbreking, tenzij een toets is ingedrukt."),
                  std::string::npos);
    }
}

}  // namespace
