// Loading and saving programs as disk files.
#include "disk/program_files.h"

#include <gtest/gtest.h>

#include "frame/program.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::read_file;
using testing_support::keys;
using testing_support::ScriptedPc;

using testing_support::write_file;


// Only the first count() bytes are taken, so whatever lies in the array beyond the buffer's end
// never enters a comparison.
std::string buffer_text(frame::Program& p) {
    return std::string(p.buffer.bytes.begin(), p.buffer.bytes.begin() + p.buffer.count());
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One byte over the limit already counts as too large, while the part that fits stays loaded. With
// an empty buffer ending at -20480, 53,247 bytes bring the end index to 32767, the top of the
// signed 16-bit range.
TEST(LoadText, SizeLimitOf53247Bytes) {
    struct Case {
        std::size_t file_bytes;
        std::size_t loaded;
        bool too_large;
    } const cases[] = {{53247, 53247, false}, {53248, 53247, true}, {70000, 53247, true}};
    for (const Case& c : cases) {
        ScriptedPc pc;
        write_file(pc.dir_file("BIG.BAS"), std::string(c.file_bytes, 'x'));
        auto& p = pc.program();
        disk::load_file_into_buffer(p, "BIG.BAS", p.buffer.buffer_end, false);
        EXPECT_EQ(p.buffer.count(), c.loaded) << c.file_bytes;
        EXPECT_EQ(pc.text().find("De file is BIG.BAS is groter dan 50 kB.") != std::string::npos,
                  c.too_large)
            << c.file_bytes << pc.text();
    }
}

// Ctrl-Z (1Ah) ends the text, so neither it nor REST is loaded. The byte 80h is kept in the buffer
// but causes one warning, whose prompt takes the single scripted Return.
TEST(LoadText, StopsAtCtrlZAndCountsNonAscii) {
    ScriptedPc pc(keys("\r"));
    auto& p = pc.program();
    write_file(pc.dir_file("A.BAS"), "10 A\r\n\t\x80x\x1aREST");
    disk::load_file_into_buffer(p, "A.BAS", p.buffer.buffer_end, false);
    EXPECT_EQ(buffer_text(p), "10 A\r\n\t\x80x");
    EXPECT_EQ(count_of(pc.text(),
                       "Waarschuwing: De gelezen file is geen ASCII file.\r\n\r\n"
                       "Druk op de returntoets"),
              1u)
        << pc.text();
    EXPECT_EQ(pc.machine().bell_count(), 3);

    // Carriage return, line feed and tab do not count as non-ASCII, and the closing Ctrl-Z is not
    // reported either, so this load prints nothing.
    ScriptedPc plain;
    auto& q = plain.program();
    write_file(plain.dir_file("B.BAS"), "10 A\r\n\t20 B\x1a");
    disk::load_file_into_buffer(q, "B.BAS", q.buffer.buffer_end, false);
    EXPECT_EQ(buffer_text(q), "10 A\r\n\t20 B");
    EXPECT_EQ(plain.text(), "");
}

TEST(LoadText, ReadErrorKeepsTheBytesRead) {
    ScriptedPc pc(
        keys("", {pc::Fault{pc::Fault::Op::read, "A.BAS", 5000, pc::io::disk_read_error}}));
    auto& p = pc.program();
    write_file(pc.dir_file("A.BAS"), std::string(6000, 'y'));
    disk::load_file_into_buffer(p, "A.BAS", p.buffer.buffer_end, false);
    // Data arrives in blocks of 4,096 bytes. The fault at 5000 lies in the second block, which is
    // lost whole, including the 904 bytes ahead of the fault.
    EXPECT_EQ(p.buffer.count(), 4096u);
    EXPECT_NE(pc.text().find("Er is een leesfout in A.BAS opgetreden."), std::string::npos);
}

TEST(LoadRaw, WholeFileInOnePieceAndTheSizeLimit) {
    ScriptedPc pc;
    auto& p = pc.program();
    // The literal is split because C and D are hex digits and would otherwise be taken into the
    // \x1a escape.
    write_file(pc.dir_file("R.BAS"), std::string("AB\x1a\x1a"
                                                 "CD"));
    // With true as the last argument the load is raw: Ctrl-Z is ordinary data and the bytes after
    // it are loaded as well.
    disk::load_file_into_buffer(p, "R.BAS", p.buffer.buffer_end, true);
    EXPECT_EQ(buffer_text(p), std::string("AB\x1a\x1a"
                                          "CD"));

    // 65,536 bytes: the low 16 bits of the size are 0, yet the file is neither empty nor
    // unopenable; it is cut to the buffer and reported as too large.
    write_file(pc.dir_file("BIG.BAS"), std::string(65536, 'z'));
    disk::load_file_into_buffer(p, "BIG.BAS", p.buffer.buffer_end, true);
    EXPECT_EQ(p.buffer.count(), 53247u);
    EXPECT_NE(pc.text().find("De file is BIG.BAS is groter dan 50 kB."), std::string::npos);
    // The size is kept to 16 bits, so 65,536 gives 0, the same answer as for the missing file
    // below. A zero therefore does not prove that a file is absent or empty.
    EXPECT_EQ(disk::file_byte_size(p, "BIG.BAS"), 0u);
    EXPECT_EQ(disk::file_byte_size(p, "R.BAS"), 6u);
    EXPECT_EQ(disk::file_byte_size(p, "NONE.BAS"), 0u);
}

// The tape format decides how a file without data is reported. With format 0 a missing and an
// empty file give the same message; with format 1 a missing file is "niet gevonden" and an empty
// one gets no problem line. All five cases end with the notice that nothing was read.
TEST(LoadProgramFromDisk, MissingAndEmptyFiles) {
    struct Case {
        std::uint16_t tape_format;
        const char* name;
        const char* problem;  // "" = no problem line
    } const cases[] = {
        {1, "NONE.BAS", "De file NONE.BAS is niet gevonden."},
        {0, "NONE.BAS", "De file NONE.BAS kan niet worden geopend."},
        {0, "EMPTY.BAS", "De file EMPTY.BAS kan niet worden geopend."},
        {1, "EMPTY.BAS", ""},
        {1, "", ""},
    };
    for (const Case& c : cases) {
        // The first Return ends the file name, the second answers the prompt that follows the
        // notice.
        ScriptedPc pc(keys(std::string(c.name) + "\r\r"));
        write_file(pc.dir_file("EMPTY.BAS"), "");
        auto& p = pc.program();
        p.record.tape_format = c.tape_format;
        p.buffer.bytes[0] = 'x';
        // An end of -20479 means one byte in use. The buffer starts out filled so that the checks
        // below can show that even a failed load discards the old program.
        p.buffer.buffer_end = -20479;
        disk::load_program_from_disk(p);
        const std::string t = pc.text();
        EXPECT_TRUE(p.buffer.empty());
        EXPECT_EQ(p.buffer.bytes[0], 0) << "the buffer is cleared first";
        EXPECT_NE(t.find("Laad een programma van de diskette."), std::string::npos);
        if (*c.problem) {
            EXPECT_NE(t.find(c.problem), std::string::npos) << c.name << "\n" << t;
        }
        // Both problem texts begin with "De file " and the closing notice does not, so this count
        // catches a second problem line as well as an unexpected one.
        EXPECT_EQ(count_of(t, "De file "), *c.problem ? 1u : 0u) << c.name << "\n" << t;
        EXPECT_NE(t.find("Er is geen data van de schijf gelezen.\r\nDruk op de returntoets"),
                  std::string::npos)
            << c.name << "\n"
            << t;
    }
}

TEST(SaveProgramToDisk, RoundTripWithBareCarriageReturns) {
    const std::string text = "\r1000 A=1\r1010 B=2\r";
    ScriptedPc pc(keys("P.BAS\r"));
    auto& p = pc.program();
    std::copy(text.begin(), text.end(), p.buffer.bytes.begin());
    p.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(text.size()));
    disk::save_program_to_disk(p);
    // The file matches the buffer byte for byte: no line feed is added after a carriage return and
    // no Ctrl-Z at the end.
    EXPECT_EQ(read_file(pc.dir_file("P.BAS")), text);

    // Without this the old text would still be in the buffer and the comparison after loading
    // would prove nothing.
    tape::clear_program_buffer(p.buffer);
    disk::load_file_into_buffer(p, "P.BAS", p.buffer.buffer_end, false);
    EXPECT_EQ(buffer_text(p), text);

    // An empty buffer gives a file of zero bytes; an empty name writes nothing.
    ScriptedPc empty(keys("E.BAS\r\r"));
    // This save uses up "E.BAS" and its Return. The Return left in the script is the empty name
    // for the second save on the same PC.
    disk::save_program_to_disk(empty.program());
    // Existence is checked separately because empty contents alone would not show that a file was
    // created.
    EXPECT_TRUE(std::filesystem::exists(empty.dir_file("E.BAS")));
    EXPECT_EQ(read_file(empty.dir_file("E.BAS")), "");
    disk::save_program_to_disk(empty.program());
    EXPECT_EQ(count_of(empty.text(), "niet correct"), 0u);
}

// Only N, in either case, keeps the old file. A bare Return counts as consent, just like "j".
TEST(SaveProgramToDisk, OverwriteQuestion) {
    for (const char* answer : {"n", "N", "", "j"}) {
        ScriptedPc pc(keys("P.BAS\r" + std::string(answer) + "\r\r"));
        write_file(pc.dir_file("P.BAS"), "old");
        auto& p = pc.program();
        p.buffer.bytes[0] = 'x';
        p.buffer.buffer_end = -20479;
        disk::save_program_to_disk(p);
        // For the empty answer answer[0] is the terminating zero, which is not N, so that case is
        // expected to overwrite.
        const bool declined = std::toupper(answer[0]) == 'N';
        EXPECT_EQ(read_file(pc.dir_file("P.BAS")), declined ? "old" : "x") << answer;
        const std::string t = pc.text();
        EXPECT_NE(t.find("De file bestaat al! Wilt u de file echt wegschrijven?\r\n"
                         "Type J(a)/n(ee) : "),
                  std::string::npos);
        // Declining is reported with the same message as a failed write, so the message alone does
        // not tell the two apart.
        EXPECT_EQ(t.find("De file is niet correct naar de schijf geschreven.") != std::string::npos,
                  declined)
            << answer;
    }
}

TEST(SaveProgramToDisk, WriteAndCloseFailures) {
    // The 4,096-byte file buffer reaches the disk when it is full: the failure shows there.
    ScriptedPc full(keys(
        "P.BAS\r\r", {pc::Fault{pc::Fault::Op::write, "P.BAS", 100, pc::io::disk_write_error}}));
    auto& p = full.program();
    // 5,000 bytes fill the 4,096-byte file buffer once, which forces a write during the save, and
    // the fault at byte 100 falls inside that first block.
    p.buffer.buffer_end = tape::buffer_index(5000);
    disk::save_program_to_disk(p);
    EXPECT_NE(full.text().find("De file is niet correct naar de schijf geschreven."),
              std::string::npos);

    // A failed close only beeps; the save counts as done.
    ScriptedPc closing(
        keys("P.BAS\r", {pc::Fault{pc::Fault::Op::close, "P.BAS", 0, pc::io::disk_write_error}}));
    auto& q = closing.program();
    q.buffer.buffer_end = tape::buffer_index(10);
    // The writer is called directly, without the name prompt, so its own return value can be
    // checked: true in spite of the failed close.
    EXPECT_TRUE(disk::write_buffer_to_file(q, "P.BAS", q.buffer.buffer_end));
    EXPECT_EQ(closing.text(), "");
    EXPECT_EQ(closing.machine().bell_count(), 1);
}

}  // namespace
