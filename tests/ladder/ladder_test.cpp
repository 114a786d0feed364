// Reading degraded recordings: on every rung of the ladders (tools/ladder), a tape that
// minimodem decodes exactly is read exactly by our program too, and every tape that is not
// listed as a miss of the deck's current front end reads exactly. One test per tape, so that
// ctest spreads them; the tapes are made once per build on a shared shelf.
#include "tools/ladder/ladder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/ladder/readers.h"

namespace {

struct Tape {
    const ladder::Rung* rung;
    std::string program;
};

void PrintTo(const Tape& t, std::ostream* os) { *os << t.rung->id << " " << t.program; }

std::vector<Tape> all_tapes() {
    std::vector<Tape> out;
    for (const auto& r : ladder::rungs())
        for (const auto& p : ladder::ladder_programs()) out.push_back({&r, p});
    return out;
}

ladder::Shelf& shelf() {
    static ladder::Shelf s(
        ladder::shelf_for_this_build(TOONWERK_BINARY_DIR "/ladder_tapes", "test"),
        TOONWERK_CORPUS_DIR);
    return s;
}

class Ladder : public testing::TestWithParam<Tape> {};

TEST_P(Ladder, ReadsWhereMinimodemReads) {
    if (!ladder::have_minimodem_and_sox()) GTEST_SKIP() << "minimodem or sox is not installed";
    const auto& [rung, program] = GetParam();
    const std::string tape = shelf().tape(*rung, program);
    const std::string text = shelf().program_text(program);
    const auto ours = ladder::ours_reads(tape, text, rung->deck_speed);
    const auto modem = ladder::minimodem_reads(tape, ladder::program_frame(text));
    const std::string what = rung->kind + " " + rung->level + ", " + program + " (" + tape + ")";
    if (ladder::known_miss(*rung, program)) {
        if (ours.exact)
            std::printf("%s: read exactly, listed as a miss of the front end: take it out\n",
                        what.c_str());
        return;
    }
    if (modem.exact)
        EXPECT_TRUE(ours.exact) << what << ": minimodem reads it exactly, ours: " << ours.detail;
    else
        EXPECT_TRUE(ours.exact) << what
                                << ": no longer read (minimodem misses it too): " << ours.detail;
}

INSTANTIATE_TEST_SUITE_P(Rungs, Ladder, testing::ValuesIn(all_tapes()),
                         [](const testing::TestParamInfo<Tape>& info) {
                             return info.param.rung->id + "_" + info.param.program;
                         });

// The list of misses names rungs and programs that exist (an entry with a typo would let
// nothing fail and go unnoticed).
TEST(LadderMisses, NameRealTapes) {
    const auto& programs = ladder::ladder_programs();
    std::set<std::string> seen;
    for (const auto& m : ladder::front_end_misses()) {
        EXPECT_NE(ladder::find_rung(m.rung), nullptr) << m.rung;
        EXPECT_TRUE(seen.insert(m.rung).second) << m.rung << " is listed twice";
        for (const char* p : m.programs)
            EXPECT_NE(std::find(programs.begin(), programs.end(), p), programs.end())
                << m.rung << ": " << p;
    }
}

}  // namespace
