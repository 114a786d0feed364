// Whole tape dialogues as a user meets them: what they show, what they leave on disk and on
// tape, for the cases where a block boundary, a full disk or an answer changes the outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/tape_support.h"
#include "tape/transfers.h"

namespace {

using tape_testing::TapePc;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Choice 4 with `source` as SRC.TXT, then choice 3 of the same tape into OUT.TXT.
struct DataRoundTrip {
    std::string written;  // transcript of the writer
    std::string file;     // OUT.TXT as the reader left it
};

DataRoundTrip data_round_trip(const std::string& source, const std::string& profile = "xt") {
    TempDir dir;
    const auto wav = dir.file("data.wav");
    DataRoundTrip r;
    {
        TapePc w(profile, "", wav, "SRC.TXT\r\r\r");
        write_file(w.pc.dir_file("SRC.TXT"), source);
        tape::write_data_file_to_tape(w.program());
        w.pc.machine().finish();
        r.written = w.pc.transcript();
    }
    TapePc rd(profile, wav, "", "OUT.TXT\r\r\r");
    tape::read_data_file_from_tape(rd.program());
    r.file = read_file(rd.pc.dir_file("OUT.TXT"));
    return r;
}

std::string filler(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}

// A line end whose CR closes a block and whose line feeds open the next one is still a
// single CR on tape: the text conversion does not start afresh with every block.
TEST(DataFileAcceptance, LineEndAcrossABlockBoundaryLosesItsLineFeeds) {
    struct Case {
        const char* name;
        std::string source;
        std::string read_back;
    };
    const std::string a = filler(1023);
    const Case cases[] = {
        {"CR last in block 0, LF first of block 1", a + "\r\nXY", a + "\rXY"},
        {"CR last in block 0, LF LF after it", a + "\r\n\nXY", a + "\rXY"},
        {"CR LF at the end of the second block", filler(1024) + a + "\r\nZ",
         filler(1024) + a + "\rZ"},
        {"lone LF first of block 1 stays", filler(1024) + "\nZ", filler(1024) + "\nZ"},
    };
    for (const auto& c : cases) {
        const auto r = data_round_trip(c.source);
        EXPECT_EQ(r.file, c.read_back) << c.name;
    }
}

}  // namespace
