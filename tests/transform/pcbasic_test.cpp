// The outside world agrees: transformed programs load in PC-BASIC without an error, keep
// every line number, and list back with the keywords and their blanks in place.
// Skipped when the pcbasic command is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scripted_pc.h"
#include "transform/pass_harness.h"

namespace {

using testing_support::corpus_path;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using transform_testing::count_of;
using transform_testing::run_pass;

bool pcbasic_installed() { return std::system("command -v pcbasic >/dev/null 2>&1") == 0; }

// Runs PC-BASIC headless in dir: loads name, lists it into LIST.TXT (listing to the screen
// is slow), and quits. Returns what it printed.
std::string load_and_list(const TempDir& dir, const std::string& name) {
    write_file(dir.file("commands.txt"), "LOAD \"" + name + "\"\rLIST ,\"LIST.TXT\"\rSYSTEM\r");
    const std::string command = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                                "' timeout 60 pcbasic -n < commands.txt 2>/dev/null";
    std::string printed;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) printed.append(chunk, n);
        pclose(pipe);
    }
    return printed;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Line number -> line text, for lines that start with a number.
std::map<unsigned, std::string> numbered_lines(const std::vector<std::string>& lines) {
    std::map<unsigned, std::string> by_number;
    for (const std::string& line : lines) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] < '0' || line[i] > '9') continue;
        by_number[static_cast<unsigned>(std::stoul(line.substr(i)))] = line;
    }
    return by_number;
}

constexpr const char* k_keywords[] = {"CALL", "DATA", "DIM",   "DEF",   "FN",   "FOR",     "TO",
                                      "STEP", "GOTO", "GOSUB", "INPUT", "IF",   "THEN",    "LET",
                                      "NEXT", "ON",   "PRINT", "POKE",  "READ", "RESTORE", "REM"};

// Transforms source, loads the result in PC-BASIC and checks what it lists.
void expect_basica_agrees(const std::string& label, const std::string& source) {
    const std::string output = run_pass(source).output;
    TempDir dir;
    write_file(dir.file("OUT.BAS"), output);
    const std::vector<std::string> printed = split_lines(load_and_list(dir, "OUT.BAS"));

    // Between the echoed LOAD and its "Ok" nothing may be printed (no error message).
    std::size_t at = 0;
    while (at < printed.size() && printed[at].rfind("LOAD ", 0) != 0) ++at;
    ASSERT_LT(at + 1, printed.size()) << label << ": PC-BASIC printed nothing useful";
    EXPECT_EQ(printed[at + 1].rfind("Ok", 0), 0u) << label << ": " << printed[at + 1];
    std::string listed = read_file(dir.file("LIST.TXT"));
    if (const auto ctrl_z = listed.find('\x1a'); ctrl_z != std::string::npos) listed.resize(ctrl_z);
    const std::vector<std::string> listing = split_lines(listed);

    const std::vector<std::string> written = split_lines(output);
    for (const std::string& line : written)
        EXPECT_LE(line.size(), 255u) << label << ": " << line.substr(0, 40);
    const auto ours = numbered_lines(written);
    const auto theirs = numbered_lines(listing);
    EXPECT_EQ(ours.size(), written.size()) << label << ": a written line has no number";
    EXPECT_EQ(theirs.size(), listing.size()) << label;
    for (const auto& [number, line] : ours) {
        const auto found = theirs.find(number);
        if (found == theirs.end()) {
            ADD_FAILURE() << label << ": line " << number << " is missing from the listing";
            continue;
        }
        for (const char* keyword : k_keywords) {
            const std::string with_blank = std::string(keyword) + " ";
            EXPECT_GE(count_of(found->second, with_blank), count_of(line, with_blank))
                << label << ": " << with_blank << "in\n  ours:   " << line
                << "\n  listed: " << found->second;
        }
    }
}

// A program that uses every keyword row, strings with colons and keywords, DATA and REM
// lines, lines without numbers, lower-case text and over-long REM and DATA lines.
std::string own_program() {
    std::string s =
        "\r"
        "BASICODE test program, no line number\r"
        "1000 A=100:GOTO20:REM start\n"
        "1010 PRINTA:PRINT\"A:B;PRINTC\":PRINT\"GOTO 10:\";A\r\n"
        "1020 FORI=1TO10STEP2:NEXTI\r"
        "1030 FORJ=1TO3:PRINT\"STEP\":NEXTJ\r"
        "1040 IFA=1THEN1000\r"
        "1050 IFA=1THENPRINTB:GOSUB1000\r"
        "1060 IFA<>2THENIFB=3THENPRINT\"X:Y\"\r"
        "1070 ONXGOSUB1000,1010\r"
        "1080 ONXGOTO1000,1010\r"
        "1090 DEFFNA(X)=X*X:PRINTFNA(2)\r"
        "1100 DIMA(10),B$(5)\r"
        "1110 INPUTA$:INPUT\"NAAM\";N$\r"
        "1120 LETA=1:LETB=A\r"
        "1130 READA,B$:RESTORE\r"
        "1140 DATA1,2,\"DRIE:VIER\",PRINT\r"
        "1150 REMTHIS IS A REMARK:PRINT\"NOT\"\r"
        "1160 print a:goto 1000:for i=1 to 2:next i\r"
        "1170 A=1:'a comment\r"
        "1180 CALL100\r"
        "1190 POKE100,1\r"
        "1200 DEFINTA\r"
        "1210\r"
        "1220 ::A=1\r"
        "1230 RESTORE\r"
        "   \r"
        "1240 GO TO 1000\r"
        "0 PRINT\"ZERO\"\r"
        "999 PRINT\"LOW\"\r"
        "1250 REM";
    // Over-long lines; the character where each is split is a letter, so every rest becomes
    // a REM line.
    for (int i = 0; i < 60; ++i) s += "abcdefghij";
    s += "\r1260 DATA\"";
    for (int i = 0; i < 40; ++i) s += "word,word,";
    s += "\"\r";
    s += "text line of well over two hundred and fifty five characters without a number ";
    for (int i = 0; i < 16; ++i) s += "and it goes on ";
    s += "\r1270 END\r";
    return s;
}

// The limit the line split keeps to: 255 characters load, 256 do not.
TEST(PcBasic, RefusesLinesOver255Characters) {
    if (!pcbasic_installed()) GTEST_SKIP() << "pcbasic is not installed";
    TempDir dir;
    const std::string fits = "1000 REM " + std::string(246, 'x') + "\r\n";
    write_file(dir.file("FITS.BAS"), fits);
    EXPECT_EQ(load_and_list(dir, "FITS.BAS").find("Line buffer overflow"), std::string::npos);
    write_file(dir.file("LONG.BAS"), "1000 REM " + std::string(247, 'x') + "\r\n");
    EXPECT_NE(load_and_list(dir, "LONG.BAS").find("Line buffer overflow"), std::string::npos);
}

TEST(PcBasic, OwnProgramsLoadAndList) {
    if (!pcbasic_installed()) GTEST_SKIP() << "pcbasic is not installed";
    expect_basica_agrees("own program", own_program());
    // The end of the buffer without a line end, and LF-only line ends.
    expect_basica_agrees("no final line end", "1000 PRINTA\n1010 GOTO1000");
}

TEST(PcBasic, CorpusProgramsLoadAndList) {
    if (!pcbasic_installed()) GTEST_SKIP() << "pcbasic is not installed";
    const std::filesystem::path dir = corpus_path("programs");
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int programs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".BAS") continue;
        std::string source = read_file(entry.path().string());
        if (const auto ctrl_z = source.find('\x1a'); ctrl_z != std::string::npos)
            source.resize(ctrl_z);
        expect_basica_agrees(entry.path().filename().string(), source);
        ++programs;
    }
    EXPECT_GT(programs, 0);
}

}  // namespace
