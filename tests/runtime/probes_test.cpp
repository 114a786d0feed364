// The runtime's entry points, probed in PC-BASIC: each probe is a small program that calls
// them, and the variables, the text screen, the graphics points, the files and the way the
// run ended are compared with what the entry points promise. Skipped without PC-BASIC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "runtime/pcbasic_run.h"

namespace {

using runtime_testing::RunRequest;
using runtime_testing::RunResult;

struct Probe {
    std::string label;
    std::string lines;  // from line 1010 on (or from 1000), one per \n; END follows them
    std::string keys = {};
    // Variables with their type sign; numbers ("!") are compared as numbers.
    std::map<std::string, std::string> vars = {};
    std::map<int, std::string> rows = {};  // text screen rows (from 0), trailing blanks cut
    std::map<std::string, bool> points = {};  // "x,y" -> lit
    std::map<std::string, std::string> files = {};  // after the run (name -> contents)
    std::string end = "ended";
    int error_number = 0;
    int error_line = -1;
    std::string video = "vga";
    std::map<std::string, std::string> given = {};  // files put in the folder first
};

std::string program(const std::string& lines) {
    std::string text = lines.rfind("1000 ", 0) == 0 ? "" : "1000 A=100:GOTO 20\r\n";
    for (char c : lines) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text + "\r\n32000 END\r\n";
}

void expect_probes(const std::vector<Probe>& probes) {
    if (!runtime_testing::pcbasic_installed()) GTEST_SKIP() << "PC-BASIC is not installed";
    std::vector<RunRequest> requests;
    for (const Probe& p : probes) {
        RunRequest r;
        r.program = program(p.lines);
        r.keys = p.keys;
        r.seconds = 4;
        r.video = p.video;
        r.files = p.given;
        for (const auto& [name, value] : p.vars) r.vars.push_back(name);
        for (const auto& [point, lit] : p.points) r.pixels.push_back(point);
        requests.push_back(r);
    }
    const std::vector<RunResult> results = runtime_testing::run_in_pcbasic(requests);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const Probe& p = probes[i];
        const RunResult& r = results[i];
        SCOPED_TRACE(p.label + "\n" + r.raw);
        EXPECT_EQ(r.end, p.end);
        EXPECT_EQ(r.error_number, p.error_number);
        if (p.error_number != 0) {
            EXPECT_EQ(r.error_line, p.error_line);
        }
        for (const auto& [name, value] : p.vars) {
            const double number = std::atof(value.c_str());
            if (name.back() == '!')  // single precision
                EXPECT_NEAR(r.number(name), number, 1e-4 + 1e-6 * std::fabs(number)) << name;
            else
                EXPECT_EQ(r.vars.count(name) ? r.vars.at(name) : "(none)", value) << name;
        }
        for (const auto& [row, text] : p.rows) {
            ASSERT_LT(static_cast<std::size_t>(row), r.screen.size());
            EXPECT_EQ(r.screen[row], text) << "row " << row;
        }
        for (const auto& [point, lit] : p.points) {
            ASSERT_TRUE(r.pixels.count(point)) << point;
            EXPECT_EQ(r.pixels.at(point) != 0, lit) << point;
        }
        for (const auto& [name, contents] : p.files) {
            EXPECT_EQ(r.files.count(name) ? r.files.at(name) : "(none)", contents) << name;
        }
    }
}

TEST(RuntimeProbes, Start) {
    expect_probes({
        {.label = "20 reports the sizes and keeps what line 1000 set",
         .lines = "1000 A=100:X=5:GOTO 20\n1010 REM",
         .vars = {{"HO!", "79"}, {"VE!", "23"}, {"HG!", "640"}, {"VG!", "350"}, {"X!", "5"},
                  {"A!", "100"}}},
        {.label = "20 on CGA: the graphics mode of 600 has 200 rows",
         .lines = "1010 REM",
         .vars = {{"HG!", "640"}, {"VG!", "200"}},
         .video = "cga"},
        // A restart re-runs DIM and READ: variables, arrays and the DATA pointer start afresh.
        {.label = "GOTO 20 again, from a subroutine",
         .lines = "1010 DIM Q(3):READ Q:K=K+1:PRINT \"PASS\";K\n"
                  "1020 GOSUB 210:IF IN$=\"r\" THEN GOSUB 1040\n"
                  "1030 GOTO 32000\n1040 GOTO 20\n1050 DATA 7",
         .keys = "re",
         .vars = {{"K!", "1"}, {"Q!", "7"}},
         .rows = {{0, "PASS 1"}}},
        {.label = "GOTO 1000",
         .lines = "1010 DIM Q(3):READ Q:K=K+1\n"
                  "1020 GOSUB 210:IF IN$=\"r\" THEN 1000\n1030 GOTO 32000\n1040 DATA 7",
         .keys = "re",
         .vars = {{"K!", "1"}, {"Q!", "7"}, {"IN$", "e"}}},
    });
}

TEST(RuntimeProbes, TextScreen) {
    expect_probes({
        {.label = "100 clears and homes",
         .lines = "1010 PRINT \"JUNK\":PRINT \"MORE\":GOSUB 100:GOSUB 120",
         .vars = {{"HO!", "0"}, {"VE!", "0"}},
         .rows = {{0, ""}, {1, ""}}},
        {.label = "100 without colours: white on black",
         .lines = "1010 GOSUB 100:PRINT \"A\";:Q=SCREEN(1,1,1)",
         .vars = {{"Q!", "7"}}},
        {.label = "100 in the colours of CC(): green on blue",
         .lines = "1010 CC(0)=4:CC(1)=1:GOSUB 100:PRINT \"A\";:Q=SCREEN(1,1,1)",
         .vars = {{"Q!", "18"}}},
        {.label = "100 after the program's own DIM CC: magenta on red",
         .lines = "1010 DIM CC(2):CC(0)=3:CC(1)=2:GOSUB 100:PRINT \"A\";:Q=SCREEN(1,1,1)",
         .vars = {{"Q!", "69"}}},
        {.label = "110 takes the whole part and leaves HO and VE",
         .lines = "1010 HO=10.7:VE=5.2:GOSUB 110:PRINT \"X\";",
         .vars = {{"HO!", "10.7"}, {"VE!", "5.2"}},
         .rows = {{5, "          X"}}},
        {.label = "110 keeps the cursor on the screen",
         .lines = "1010 HO=100:VE=-3:GOSUB 110:GOSUB 120",
         .vars = {{"HO!", "79"}, {"VE!", "0"}}},
        {.label = "120 after printing",
         .lines = "1010 HO=3:VE=4:GOSUB 110:PRINT \"ABC\";:GOSUB 120",
         .vars = {{"HO!", "6"}, {"VE!", "4"}}},
        {.label = "150 in reverse, three blanks around, the colours back after it",
         .lines = "1010 PRINT \"X\";:SR$=\"HI\":GOSUB 150:GOSUB 120:PRINT \"Y\";\n"
                  "1020 Q=SCREEN(1,5,1):R=SCREEN(1,10,1)",
         .vars = {{"HO!", "9"}, {"Q!", "112"}, {"R!", "7"}},
         .rows = {{0, "X   HI   Y"}}},
        {.label = "150 swaps the colours of CC(): white on red",
         .lines = "1010 CC(0)=2:CC(1)=7:GOSUB 100:SR$=\"HI\":GOSUB 150:Q=SCREEN(1,4,1)",
         .vars = {{"Q!", "71"}}},
        {.label = "220 reads the screen, folds small letters, leaves the cursor",
         .lines = "1010 HO=5:VE=3:GOSUB 110:PRINT \"Ab\";:HO=5:GOSUB 220:P=IN:Q=CN\n"
                  "1020 HO=6:GOSUB 220:R=IN:S=CN:HO=80:GOSUB 220:T=IN:GOSUB 120",
         .vars = {{"P!", "65"}, {"Q!", "0"}, {"R!", "66"}, {"S!", "32"}, {"T!", "0"},
                  {"HO!", "7"}, {"VE!", "3"}}},
    });
}

TEST(RuntimeProbes, Keys) {
    expect_probes({
        {.label = "200 without a key",
         .lines = "1010 IN=5:IN$=\"X\":GOSUB 200",
         .vars = {{"IN!", "0"}, {"IN$", ""}}},
        {.label = "210 gives the key as typed and its folded code",
         .lines = "1010 GOSUB 210",
         .keys = "a",
         .vars = {{"IN!", "65"}, {"IN$", "a"}}},
        {.label = "210 codes of letters, signs and special keys",
         .lines = "1010 FOR I=1 TO 12:GOSUB 210:PRINT IN;:NEXT I",
         .keys = "aZ~{left}{right}{down}{up}{del}\\b\\r{f1}{f10}",
         .vars = {{"IN$", ""}},
         .rows = {{0, " 65  90  94  28  29  30  31  127  127  13 -1 -10"}}},
        {.label = "450 runs out",
         .lines = "1010 SD=3:T=TIMER:GOSUB 450:T=TIMER-T:Q=T>=.25 AND T<3",
         .vars = {{"SD!", "0"}, {"IN!", "0"}, {"IN$", ""}, {"Q!", "-1"}}},
        {.label = "450 ended by a key, the tenths left in SD",
         .lines = "1010 SD=50:GOSUB 450:Q=SD>0 AND SD<=50",
         .keys = "x",
         .vars = {{"IN!", "88"}, {"IN$", "x"}, {"Q!", "-1"}}},
    });
}

TEST(RuntimeProbes, SoundRandomMemory) {
    expect_probes({
        {.label = "250, 260: two numbers from 0 up to 1",
         .lines = "1010 GOSUB 250:GOSUB 260:R=RV:GOSUB 260\n"
                  "1020 Q=R>=0 AND R<1 AND RV>=0 AND RV<1 AND RV<>R",
         .vars = {{"Q!", "-1"}}},
        {.label = "270 and 280",
         .lines = "1010 FR=1:GOSUB 280:FR=0:GOSUB 280:GOSUB 270:Q=FR>10000",
         .vars = {{"Q!", "-1"}}},
        {.label = "400 lasts SD tenths",
         .lines = "1010 SP=60:SD=5:SV=7:T=TIMER:GOSUB 400:T=TIMER-T:Q=T>=.45 AND T<1.5",
         .vars = {{"Q!", "-1"}, {"SP!", "60"}, {"SD!", "5"}}},
        {.label = "400 below the audible range and silent: pauses all the same",
         .lines = "1010 SP=10:SD=3:SV=7:T=TIMER:GOSUB 400:SV=0:GOSUB 400:T=TIMER-T\n"
                  "1020 Q=T>=.55 AND T<1.5",
         .vars = {{"Q!", "-1"}}},
        {.label = "400 with SD=0 returns at once",
         .lines = "1010 SP=60:SD=0:SV=7:T=TIMER:GOSUB 400:Q=TIMER-T<.2",
         .vars = {{"Q!", "-1"}}},
    });
}

TEST(RuntimeProbes, NumbersAndText) {
    struct Fixed {
        const char* sr;
        int ct, cn;
        const char* text;
    } const fixed[] = {
        {"80.67", 7, 2, "  80.67"},   {"80.67", 6, 0, "    81"},   {"3.14159", 6, 2, "  3.14"},
        {"-1.26", 7, 1, "   -1.3"},   {"60100.88", 6, 2, "******"}, {"3.14159", 8, 2, "    3.14"},
        {".5", 5, 2, " 0.50"},        {"-.001", 6, 2, "  0.00"},   {"-99.5", 5, 0, " -100"},
        {"1234567", 10, 0, "   1234567"}, {"0", 3, 0, "  0"},     {"999.996", 6, 2, "******"},
        // Decimal rounding of the number as written, also past its seven digits.
        {"2.675", 5, 2, " 2.68"},     {"1.005", 5, 2, " 1.01"},    {".004999999", 6, 2, "  0.00"},
        {"1234567", 16, 8, "1234567.00000000"}, {"5", 20, 18, "5.000000000000000000"},
    };
    std::vector<Probe> probes;
    for (const Fixed& f : fixed) {
        probes.push_back({.label = std::string("310 SR=") + f.sr + " CT=" + std::to_string(f.ct) +
                                   " CN=" + std::to_string(f.cn),
                          .lines = std::string("1010 SR=") + f.sr + ":CT=" + std::to_string(f.ct) +
                                   ":CN=" + std::to_string(f.cn) + ":GOSUB 310",
                          .vars = {{"SR$", f.text},
                                   {"SR!", f.sr},
                                   {"CT!", std::to_string(f.ct)},
                                   {"CN!", std::to_string(f.cn)}}});
    }
    probes.push_back({.label = "300 without blanks",
                      .lines = "1010 SR=3.5:GOSUB 300:A$=SR$:SR=-2:GOSUB 300:B$=SR$\n"
                               "1020 SR=.5:GOSUB 300:C$=SR$:SR=1E7:GOSUB 300",
                      .vars = {{"A$", "3.5"}, {"B$", "-2"}, {"C$", ".5"}, {"SR$", "1E+07"}}});
    probes.push_back({.label = "330 capitals of a-z only",
                      .lines = "1010 SR$=\"Hello, World{}`~\":GOSUB 330",
                      .vars = {{"SR$", "HELLO, WORLD{}`~"}}});
    probes.push_back({.label = "350 and 360 to the printer",
                      .lines = "1010 SR$=\"AB\":GOSUB 350:SR$=\"CD\":GOSUB 350:GOSUB 360",
                      .files = {{"PRINTER.TXT", "ABCD\r\n"}}});
    expect_probes(probes);
}

TEST(RuntimeProbes, Files) {
    expect_probes({
        {.label = "560 writes lines that 540 reads back, IN=1 with the last",
         .lines = "1010 NF=1:NF$=\"test\":GOSUB 500:A=IN\n"
                  "1020 SR$=\"one\":GOSUB 560:SR$=\"two, three\":GOSUB 560:SR$=\" four\"\n"
                  "1030 GOSUB 560:GOSUB 580:B=IN:NF=0:GOSUB 500:C=IN\n"
                  "1040 GOSUB 540:D$=IN$:D=IN:GOSUB 540:E$=IN$:E=IN:GOSUB 540:F$=IN$:F=IN\n"
                  "1050 GOSUB 540:G$=IN$:G=IN:GOSUB 580",
         .vars = {{"A!", "0"}, {"B!", "0"}, {"C!", "0"}, {"D$", "one"}, {"D!", "0"},
                  {"E$", "two, three"}, {"E!", "0"}, {"F$", " four"}, {"F!", "1"}, {"G$", ""},
                  {"G!", "1"}},
         .files = {{"TEST", "one\r\ntwo, three\r\n four\r\n\x1a"}}},
        {.label = "a missing file gives IN=-1, and the program's own errors still stop it",
         .lines = "1010 NF=2:NF$=\"NOFILE\":GOSUB 500:A=IN:GOSUB 540:B=IN:B$=IN$:X=SQR(-1)",
         .vars = {{"A!", "-1"}, {"B!", "-1"}, {"B$", ""}},
         .end = "error",
         .error_number = 5,
         .error_line = 1010},
        {.label = "three files at once, a file with CR line ends, names made 8.3",
         .lines = "1010 NF=4:NF$=\"data1.txt\":GOSUB 500:NF=7:NF$=\"a long name.text\"\n"
                  "1020 GOSUB 500:NF=3:NF$=\"my file\":GOSUB 500:NF=4:GOSUB 540:A$=IN$\n"
                  "1030 GOSUB 540:B$=IN$:B=IN:NF=7:SR$=A$+B$:GOSUB 560:GOSUB 580\n"
                  "1040 NF=3:SR$=\"x\":GOSUB 560:GOSUB 580:NF=4:GOSUB 580:C=IN",
         .vars = {{"A$", "A"}, {"B$", "B"}, {"B!", "1"}, {"C!", "0"}},
         .files = {{"ALONGNAM.TEX", "AB\r\n\x1a"}, {"MYFILE", "x\r\n\x1a"}},
         .given = {{"DATA1.TXT", "A\rB\r"}}},
    });
}

TEST(RuntimeProbes, Graphics) {
    expect_probes({
        {.label = "600-650 on EGA",
         .lines = "1010 GOSUB 600:HO=.5:VE=.5:CN=0:GOSUB 620:HO=.75:GOSUB 630\n"
                  "1020 HO=.25:VE=.25:SR$=\"AB\":GOSUB 650",
         .rows = {{6, "                    AB"}},
         .points = {{"320,175", true}, {"360,175", true}, {"480,175", true},
                    {"481,175", false}, {"100,100", false}}},
        {.label = "650 leaves the graphics cursor at HO, VE",
         .lines = "1010 GOSUB 600:HO=.5:VE=.5:CN=0:GOSUB 620:HO=.25:VE=.25:SR$=\"AB\"\n"
                  "1020 GOSUB 650:HO=.5:GOSUB 630",
         .points = {{"240,87", true}, {"400,175", false}}},
        {.label = "CN=1 erases",
         .lines = "1010 GOSUB 600:HO=.5:VE=.5:CN=0:GOSUB 620:CN=1:GOSUB 620",
         .points = {{"320,175", false}}},
        {.label = "600-630 on CGA",
         .lines = "1010 GOSUB 600:HO=.5:VE=.5:CN=0:GOSUB 620:HO=.99:VE=.99:GOSUB 630",
         .points = {{"320,100", true}, {"633,198", true}, {"320,101", false}},
         .video = "cga"},
        {.label = "620 without 600 switches to graphics first",
         .lines = "1010 HO=.5:VE=.5:CN=0:GOSUB 620",
         .points = {{"320,175", true}}},
        {.label = "950 ends in text mode with the key labels back",
         .lines = "1010 GOSUB 600:GOTO 950",
         .rows = {{24, " 1LIST   2RUN\x1b   3LOAD\"  4SAVE\"  5CONT\x1b  6,\"LPT1 7TRON\x1b  "
                       "8TROFF\x1b 9KEY    0SCREEN"}}},
    });
}

// Calls the standard does not have and values out of range stop the program with a BASIC
// error; a missing entry stops at the caller's line, a value out of range at the entry's.
TEST(RuntimeProbes, BadInput) {
    expect_probes({
        {.label = "no entry 230", .lines = "1010 GOSUB 230", .end = "error", .error_number = 8,
         .error_line = 1010},
        {.label = "no entry 610", .lines = "1010 HO=0:VE=0:GOSUB 610", .end = "error",
         .error_number = 8, .error_line = 1010},
        {.label = "pitch 200", .lines = "1010 SP=200:SD=1:SV=7:GOSUB 400", .end = "error",
         .error_number = 5, .error_line = 400},
        {.label = "file number 9", .lines = "1010 NF=9:NF$=\"X\":GOSUB 500", .end = "error",
         .error_number = 5, .error_line = 500},
        {.label = "width 0", .lines = "1010 SR=1:CT=0:CN=0:GOSUB 310", .end = "error",
         .error_number = 5, .error_line = 310},
        {.label = "colour 2 for a point", .lines = "1010 HO=0:VE=0:CN=2:GOSUB 620",
         .end = "error", .error_number = 5, .error_line = 620},
        {.label = "colour code 9", .lines = "1010 CC(0)=9:CC(1)=0:GOSUB 100", .end = "error",
         .error_number = 5, .error_line = 100},
    });
}

}  // namespace
