// Line processing and line numbers, through the pure core.
#include <gtest/gtest.h>

#include "transform/pass_harness.h"

namespace {

using transform_testing::count_of;
using transform_testing::run_pass;
using transform_testing::ScriptedMessages;
using transform_testing::StringOutput;

// The output split into lines (without their CR LF); fails when a line end is not CR LF.
std::vector<std::string> output_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t cr = output.find("\r\n", start);
        if (cr == std::string::npos) {
            // Not fatal: the lines found so far are still returned, so the caller's own checks run
            // as well.
            ADD_FAILURE() << "output does not end in CR LF";
            break;
        }
        lines.push_back(output.substr(start, cr - start));
        start = cr + 2;
    }
    // Equal counts of LF, CR and the CR LF pair mean that neither character stands alone anywhere,
    // also inside a line.
    EXPECT_EQ(count_of(output, "\n"), count_of(output, "\r\n"));
    EXPECT_EQ(count_of(output, "\r"), count_of(output, "\r\n"));
    return lines;
}

// CR, LF and CR LF all end a line, and empty lines vanish without a message. A last line without
// an end still gets its CR LF, and blanks before a line number stay.
TEST(LineProcessing, LineEndsAndEmptyLines) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"1000 A=1\n1010 B=2\n", "1000 A=1\r\n1010 B=2\r\n"},
        {"1000 A=1\r1010 B=2\r", "1000 A=1\r\n1010 B=2\r\n"},
        {"1000 A=1\r\n1010 B=2\r\n", "1000 A=1\r\n1010 B=2\r\n"},
        {"\r1000 A=1\r\r\n\n\r1010 B=2", "1000 A=1\r\n1010 B=2\r\n"},
        {"  1000 A=1\r", "  1000 A=1\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto r = run_pass(c.in);
        EXPECT_EQ(r.output, c.out) << "case " << c.in;
        EXPECT_FALSE(r.result.messages_shown) << "case " << c.in;
        EXPECT_EQ(r.console.find("te lang"), std::string::npos) << "case " << c.in;
    }
}

// A number out of range is only reported; the line itself is written with the number as typed. In
// the progress text the number is right-aligned in five places, hence two blanks before 1000 and
// one before 32767.
TEST(LineProcessing, LineNumberRange) {
    struct Case {
        std::string_view in;
        std::string_view out;
        std::string_view message;
    };
    const Case cases[] = {
        {"999 PRINT1\r", "999 PRINT 1\r\n", "Foutief regelnummer: 999\r\n"},
        {"40000 A=1\r", "40000 A=1\r\n", "Foutief regelnummer: 40000\r\n"},
        // Digits are a 16-bit value: the range check sees 100000 mod 65536.
        {"100000 A=1\r", "100000 A=1\r\n", "Foutief regelnummer: 34464\r\n"},
        {"1000 A=1\r", "1000 A=1\r\n", "Regel:  1000\r"},
        {"32767 A=1\r", "32767 A=1\r\n", "Regel: 32767\r"},
    };
    for (const Case& c : cases) {
        const auto r = run_pass(c.in);
        EXPECT_EQ(r.output, c.out) << "case " << c.in;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << "case " << c.in;
    }
    // The progress line never scrolls.
    EXPECT_EQ(count_of(run_pass("1000 A\r1010 B\r").console, "\n"), 0u);
}

// Lines without a usable number, 0 included, become REM lines numbered from 40000 in steps of 10.
// The number in brackets is that of the last good line, so it changes from 1230 to 1240 while the
// REM numbers run on. A line of blanks is not an empty line: its three blanks are kept after the
// prefix.
TEST(LineProcessing, RemLines) {
    const auto r = run_pass("1230 A=1\r0 PRINT\rHELLO\r   \r1240 B=2\r#X:Y\r");
    EXPECT_EQ(r.output,
              "1230 A=1\r\n"
              "40000 REM (1230) 0 PRINT\r\n"
              "40010 REM (1230) HELLO\r\n"
              "40020 REM (1230)    \r\n"
              "1240 B=2\r\n"
              "40030 REM (1240) #X:Y\r\n");
    EXPECT_EQ(r.result.rem_lines_added, 4u);
    EXPECT_TRUE(r.result.messages_shown);
    EXPECT_NE(r.console.find("Regel met foutief regelnummer, creeer REM regel 40000\r\n"),
              std::string::npos);
    EXPECT_NE(r.console.find("Ongeldig statement in regel 0\r\n"), std::string::npos);
}

TEST(LineProcessing, RemNumbersStopAt62000) {
    std::string source;
    // REM line i gets 40000 + 10 * i, so i = 2199 gives 61990 and i = 2200 gives 62000. The
    // remaining four lines repeat 62000, since the number no longer grows.
    for (int i = 0; i < 2205; ++i) source += "X\r";
    const auto lines = output_lines(run_pass(source).output);
    ASSERT_EQ(lines.size(), 2205u);
    EXPECT_EQ(lines[0], "40000 REM (0) X");
    EXPECT_EQ(lines[2199], "61990 REM (0) X");
    EXPECT_EQ(lines[2200], "62000 REM (0) X");
    EXPECT_EQ(lines[2204], "62000 REM (0) X");
}

TEST(LineProcessing, EmptyStatementGetsColon) {
    const auto r = run_pass("1000\r1010 \r1020:\r");
    EXPECT_EQ(r.output, "1000:\r\n1010 :\r\n1020:\r\n");
    EXPECT_NE(r.console.find("Verboden lege instructie in regel 1000\r\n"
                             "De regel wordt voorzien van een : symbool.\r\n"),
              std::string::npos);
    EXPECT_EQ(count_of(r.console, "lege"), 2u);
    EXPECT_TRUE(r.result.messages_shown);
}

// No line that the splitting rule produces is longer than BASICA's 255 characters.
TEST(LineProcessing, OverlongLinesSplitAt255) {
    const std::string rem_text(300, 'x');
    auto r = run_pass("1000 REM" + rem_text + "\r1010 A=1\r");
    auto lines = output_lines(r.output);
    ASSERT_EQ(lines.size(), 3u);
    // The prefix "1000 REM " takes 9 of the 255 characters, which leaves room for 246 of the 300;
    // the other 54 go to the REM line.
    EXPECT_EQ(lines[0], "1000 REM " + std::string(246, 'x'));
    EXPECT_EQ(lines[0].size(), 255u);
    EXPECT_EQ(lines[1], "40000 REM (1000) " + std::string(54, 'x'));
    EXPECT_EQ(lines[2], "1010 A=1");
    EXPECT_NE(r.console.find("Programma regel 1000 is te lang.\r\n"), std::string::npos);

    // An unnumbered rest that needs several REM lines: each one, prefix included, fits.
    r = run_pass("1000 REM" + std::string(800, '-') + "\r");
    lines = output_lines(r.output);
    ASSERT_EQ(lines.size(), 4u);
    std::size_t text_chars = 0;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 255u) << line;
        // The prefixes contain no dash, so the first dash marks where the text of a line begins.
        text_chars += line.size() - line.find_first_of('-');
    }
    EXPECT_EQ(text_chars, 800u);
    EXPECT_EQ(lines[1].size(), 255u);
    EXPECT_EQ(count_of(r.console, "is te lang."), 3u);

    // A rest that begins with digits is a numbered line.
    r = run_pass("1000 REM" + std::string(246, 'x') + "1010 A=1\r");
    EXPECT_EQ(output_lines(r.output).back(), "1010 A=1");
}

// At exactly 255 characters nothing may be split. The limit is tried with a CR behind the text and
// with the input ending there, since both are noticed just when the line is full.
TEST(LineProcessing, LineThatFillsTheLimitExactly) {
    const std::string text(255 - 9, 'x');
    for (std::string_view end : {"\r", ""}) {
        const auto r = run_pass("1000 REM " + text + std::string(end));
        EXPECT_EQ(r.output, "1000 REM " + text + "\r\n");
        EXPECT_EQ(r.console.find("te lang"), std::string::npos);
    }
}

// Statements alone that run past the line buffer are written whole, without the message.
TEST(LineProcessing, LongStatementsAreWrittenWhole) {
    const std::string value(300, '9');
    const auto r = run_pass("1000 A=" + value + ":PRINTA\r1010 B=1\r");
    EXPECT_EQ(r.output, "1000 A=" + value + ":PRINT A\r\n1010 B=1\r\n");
    EXPECT_EQ(r.console.find("te lang"), std::string::npos);
}

// The stop request arrives after the first line. A blank counts as the default N and the pass goes
// on; J or Y ends it with the first line complete.
TEST(LineProcessing, StopQuestionOnCtrl) {
    ScriptedMessages keep_on;
    keep_on.abort_after_line = 1;
    keep_on.answers = " ";
    auto r = run_pass("1000 A=1\r1010 B=2\r", {}, keep_on);
    EXPECT_EQ(r.output, "1000 A=1\r\n1010 B=2\r\n");
    EXPECT_NE(r.console.find("\r\nWilt u de BASICODE-3 transformatie echt beeindigen? Type j/N: "),
              std::string::npos);

    for (char yes : {'J', 'Y'}) {
        ScriptedMessages stop;
        stop.abort_after_line = 1;
        stop.answers = std::string(1, yes);
        r = run_pass("1000 A=1\r1010 B=2\r", {}, stop);
        EXPECT_EQ(r.output, "1000 A=1\r\n");
        // Stopping on request is not an error, so the status stays 0, unlike stopping after a
        // failed write.
        EXPECT_EQ(r.result.transform_status, 0u);
        EXPECT_NE(r.console.find("De BASICODE-3 transformatie wordt voortijdig beeindigd..."),
                  std::string::npos);
    }
}

TEST(LineProcessing, WriteErrorAsksAndResumes) {
    StringOutput out;
    out.fail_from = 3;  // the fourth character of line 1000 fails, then the first of 1010
    out.fail_to = 5;
    ScriptedMessages continue_twice;
    // One blank for each of the two questions; both mean going on.
    continue_twice.answers = "  ";
    auto r = run_pass("1000 A=1\r1010 B=2\r1020 C=3\r", out, continue_twice);
    EXPECT_EQ(r.output,
              "100"
              "1020 C=3\r\n");
    EXPECT_EQ(count_of(r.console,
                       "Er zijn schrijfproblemen. Het schrijven wordt voortijdig "
                       "beeindigd!\r\n"),
              2u);
    EXPECT_EQ(count_of(r.console,
                       "Bestand kan niet worden weggeschreven naar de schijf.\r\n"
                       "Wilt u de BASICODE-3 transformatie beeindigen? Type j/N: "),
              2u);
    EXPECT_EQ(r.result.transform_status, 0u);

    StringOutput full;
    full.fail_from = 0;
    ScriptedMessages stop;
    stop.answers = "J";
    r = run_pass("1000 A=1\r1010 B=2\r", full, stop);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.result.transform_status, transform::k_status_write_failed);
    EXPECT_EQ(count_of(r.console, "schrijfproblemen"), 1u);
}

// The prefix "40000 REM (0) " and the text are many single characters that all fail here, yet they
// belong to one line and may give only one message.
TEST(LineProcessing, WriteErrorInRemPrefixShowsOnce) {
    StringOutput out;
    out.fail_from = 0;
    out.fail_to = 1000;
    const auto r = run_pass("HELLO\r", out);
    EXPECT_EQ(count_of(r.console, "schrijfproblemen"), 1u);
}

}  // namespace
