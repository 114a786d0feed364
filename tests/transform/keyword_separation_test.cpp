// Keywords written against names get a blank where BASICA would otherwise read one long name;
// everything BASICA already reads right stays as the statement rules wrote it.
#include <gtest/gtest.h>

#include "transform/pass_harness.h"

namespace {

using transform_testing::run_pass;

struct Case {
    std::string_view in;
    std::string_view out;
};

void expect_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        const auto r = run_pass("1000 " + std::string(c.in) + "\r");
        EXPECT_EQ(r.output, "1000 " + std::string(c.out) + "\r\n") << "case " << c.in;
    }
}

TEST(KeywordSeparation, SplitsKeywordsFromNames) {
    const Case cases[] = {
        // Operators after an operand; a number before them needs no blank.
        {"IFA=1ORHP>2THEN100", "IF A=1OR HP>2THEN 100"},
        {"IF IN$=\"n\" ORIN$=\"N\" THEN 1030", "IF IN$=\"n\" OR IN$=\"N\" THEN 1030"},
        {"IFA=BANDC=1THEN100", "IF A=B AND C=1THEN 100"},
        {"IFNOTA THEN100", "IF NOT A THEN 100"},
        {"IFATHENPRINTB", "IF A THEN PRINT B"},
        // TO and STEP in a FOR statement.
        {"FORI=ATOB", "FOR I=A TO B"},
        {"FORI=1TOA STEP4", "FOR I=1TO A STEP 4"},
        {"for i=0 to 36 step4:ii=ii+1", "for i=0 to 36 step 4:ii=ii+1"},
        {"ForJ=1ToTH", "For J=1To TH"},
        {"for i=1to9step2", "for i=1to 9step 2"},
        // Statements in lower or mixed case, which the statement rules leave alone.
        {"inputin$:h=VAL(in$)", "input in$:h=VAL(in$)"},
        {"ReadII$:IfII$<>\"/\"Then2620", "Read II$:If II$<>\"/\"Then 2620"},
        {"printa;chr$(65):gosub100", "print a;chr$(65):gosub 100"},
        {"printchr$(65)", "print chr$(65)"},
        {"remhello ORHP", "rem hello ORHP"},
        {"if a=1 then printb", "if a=1 then print b"},
    };
    expect_cases(cases);
}

TEST(KeywordSeparation, LeavesWhatBasicaReadsAlone) {
    const Case cases[] = {
        // Strings, remarks, DATA and the apostrophe are text.
        {"PRINT\"ORHP\";A", "PRINT \"ORHP\";A"},
        {"REMIFA=1ORB", "REM IFA=1ORB"},
        {"DATAORHP,ATO", "DATA ORHP,ATO"},
        {"A=1:'ORHP", "A=1:'ORHP"},
        {"DEFFNA(X)=XORY", "DEF FN A(X)=XORY"},
        // Keywords and names BASICA reads as they stand.
        {"print a", "print a"},
        {"A=LEFT$(B$,2):C=INT(D)", "A=LEFT$(B$,2):C=INT(D)"},
        {"PRINTFNA(2)", "PRINT FNA(2)"},
        {"A=1E5:B=&H1F", "A=1E5:B=&H1F"},
        // Long names that split into no keywords and short names, and operators where none
        // can stand.
        {"PRINT TOTAL", "PRINT TOTAL"},
        {"X=ATOB", "X=ATOB"},
        {"ORHP=1", "ORHP=1"},
        // The statement rules' own findings: ON and IF without THEN copy the rest as it is.
        {"ONXGOSUB100,200", "ON XGOSUB 100,200"},
        {"IFA=1GOTO100", "IF A=1GOTO100"},
    };
    expect_cases(cases);
}

// A blank that would make the line longer than BASICA loads is not inserted.
TEST(KeywordSeparation, KeepsTheLineWithinWhatBasicaLoads) {
    const auto line = [](std::size_t x) { return "1000 A$=\"" + std::string(x, 'x') + "\":B=1O"; };
    EXPECT_EQ(run_pass(line(238) + "RC\r").output, line(238) + "RC\r\n");  // 255 characters
    EXPECT_EQ(run_pass(line(237) + "RC\r").output, line(237) + "R C\r\n");
}

}  // namespace
