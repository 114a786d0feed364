// The runtime file as BASICA and the programs merged behind it need it: plain lines that load
// and concatenate, every entry point present and no other line a program might call by
// mistake, and no variable of the program's touched except the results of the entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/scripted_pc.h"

namespace {

// Reads BASICODE.BAS from the build directory and checks it as text, without running any BASIC.
// runtime_lines cuts the file into numbered lines, and the three tests walk that list: one checks
// the format, one the line numbers, one the variables. For the last, assigned_names reduces a line
// to its statements and returns the names they assign. The tests share no state and each reads the
// file anew, so their order does not matter.
struct Line {
    int number;
    std::string text;  // after the number and its blank
};

// Only CR LF ends a line here, so a lone LF stays inside the text, where LoadsAndConcatenates
// looks for it. A line with no leading number makes std::stoi throw, which fails the calling test.
std::vector<Line> runtime_lines(const std::string& file) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < file.size()) {
        const std::size_t end = file.find("\r\n", at);
        const std::string line = file.substr(at, end - at);
        at = end == std::string::npos ? file.size() : end + 2;
        const std::size_t blank = line.find(' ');
        lines.push_back({std::stoi(line.substr(0, blank)), line.substr(blank + 1)});
    }
    return lines;
}

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '#';
}

// Names assigned by the statements of a line: "X=...", "FOR X=...", "LINE INPUT #n,X".
std::vector<std::string> assigned_names(const std::string& text) {
    std::string code;  // strings blanked, the remark cut off
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') in_string = !in_string;
        // Dropping remarks and blanking strings keeps a colon or an equals sign inside them from
        // passing for part of a statement.
        if (!in_string && text.compare(i, 3, "REM") == 0) break;
        code += in_string ? ' ' : text[i];
    }
    // A statement after THEN or ELSE has no colon before it, so both words are turned into one:
    // "IF A=1 THEN OB=2 ELSE OC=3" becomes "IF A=1:OB=2:OC=3", and OB and OC each start a piece.
    for (const std::string separator : {" THEN ", " ELSE "}) {
        std::string split;
        std::size_t from = 0;
        for (std::size_t at; (at = code.find(separator, from)) != std::string::npos;) {
            split += code.substr(from, at - from) + ":";
            from = at + separator.size();
        }
        code = split + code.substr(from);
    }
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= code.size()) {
        const std::size_t end = std::min(code.find(':', at), code.size());
        std::string statement = code.substr(at, end - at);
        at = end + 1;
        statement.erase(0, statement.find_first_not_of(' '));
        if (statement.rfind("FOR ", 0) == 0) statement.erase(0, 4);
        const bool input = statement.rfind("LINE INPUT #", 0) == 0;
        if (input) statement.erase(0, statement.find(',') + 1);
        std::size_t length = 0;
        while (length < statement.size() && is_name_char(statement[length])) ++length;
        // The equals sign must follow the name directly, so "IF A=1" yields nothing: a blank
        // follows IF. A piece that starts with a digit, such as a line number after THEN, is
        // passed over.
        if (length > 0 && statement[0] >= 'A' &&
            (input || (length < statement.size() && statement[length] == '=')))
            names.push_back(statement.substr(0, length));
    }
    return names;
}

TEST(RuntimeFile, LoadsAndConcatenates) {
    const std::string file = testing_support::read_file(TOONWERK_BINARY_DIR "/BASICODE.BAS");
    ASSERT_FALSE(file.empty()) << "the build copies runtime/BASICODE.BAS";
    EXPECT_EQ(file, testing_support::read_file(TOONWERK_SOURCE_DIR "/runtime/BASICODE.BAS"));
    ASSERT_EQ(file.substr(file.size() - 2), "\r\n");
    for (char c : file) {
        ASSERT_TRUE((c >= ' ' && c <= '~') || c == '\r' || c == '\n')
            << "plain ASCII only, no 1Ah: " << static_cast<int>(c);
    }
    int previous = -1;
    for (const Line& line : runtime_lines(file)) {
        EXPECT_GT(line.number, previous) << "in order";
        EXPECT_LT(line.number, 1000) << "the program's lines are its own";
        EXPECT_LE(std::to_string(line.number).size() + 1 + line.text.size(), 255u) << line.number;
        EXPECT_EQ(line.text.find('\n'), std::string::npos) << "CR LF only: " << line.number;
        previous = line.number;
    }
    EXPECT_EQ(file.rfind("0 GOTO 1000", 0), 0u) << "RUN starts the program";
}

TEST(RuntimeFile, EntryPointsAndNothingElseAtTheirNumbers) {
    const std::set<int> entries{20,  100, 110, 120, 150, 200, 210, 220, 250, 260,
                                270, 280, 300, 310, 330, 350, 360, 400, 450, 500,
                                540, 560, 580, 600, 620, 630, 650, 950};
    std::set<int> found;
    for (const Line& line :
         runtime_lines(testing_support::read_file(TOONWERK_BINARY_DIR "/BASICODE.BAS"))) {
        if (line.number % 10 == 0 && line.number != 0) {
            EXPECT_TRUE(entries.count(line.number))
                << line.number << " is no entry point: a program calling it would run it";
            found.insert(line.number);
        }
    }
    EXPECT_EQ(found, entries);
}

TEST(RuntimeFile, KeepsToItsOwnNames) {
    const std::set<std::string> results{"HO", "VE", "HG", "VG", "IN", "IN$",
                                        "CN", "RV", "FR", "SR$", "SD"};
    for (const Line& line :
         runtime_lines(testing_support::read_file(TOONWERK_BINARY_DIR "/BASICODE.BAS"))) {
        EXPECT_EQ(line.text.find("DIM"), std::string::npos)
            << line.number << ": a program's own DIM CC must work";
        for (const std::string& name : assigned_names(line.text)) {
            // Names that begin with O are the runtime's own; any other name must be one of the
            // results.
            EXPECT_TRUE(name[0] == 'O' || results.count(name))
                << line.number << " assigns " << name;
        }
    }
}

}  // namespace
