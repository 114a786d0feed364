// Statement rules, through the pure core: each case is one statement text inside line 1000.
#include <gtest/gtest.h>

#include "transform/pass_harness.h"

namespace {

using transform_testing::count_of;
using transform_testing::run_pass;

struct Case {
    std::string_view in;
    std::string_view out;
    std::string_view message;  // a console line the case must show ("" = none expected)
};

void expect_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        const auto r = run_pass("1000 " + std::string(c.in) + "\r");
        EXPECT_EQ(r.output, "1000 " + std::string(c.out) + "\r\n") << "case " << c.in;
        if (!c.message.empty()) {
            EXPECT_NE(r.console.find(std::string(c.message) + "\r\n"), std::string::npos)
                << "case " << c.in << "\nconsole: " << r.console;
        }
    }
}

TEST(StatementRules, ExamplesTable) {
    const Case cases[] = {
        {"PRINTA", "PRINT A", ""},
        {"PRINT A", "PRINT A", ""},
        {"FORI=1TO10STEP2", "FOR I=1TO 10STEP 2", ""},
        {"IFA=1THEN100", "IF A=1THEN 100", ""},
        {"IFA=1THENPRINTB", "IF A=1THEN PRINT B", ""},
        {"ONXGOSUB100,200", "ON XGOSUB 100,200", ""},
        {"DEFFNA(X)=X*X", "DEF FN A(X)=X*X", ""},
        {"DEFINTA", "DEF INTA", "Verboden DEF instructie in regel 1000"},
        {"POKE100,1", "POKE 100,1", "Verboden POKE instructie in regel 1000"},
        {"REMHELLO:PRINT", "REM HELLO:PRINT", ""},
        {"print a", "print a", ""},
        {"A=1:B=2", "A=1:B=2", ""},
    };
    expect_cases(cases);
}

TEST(StatementRules, EveryKeywordRow) {
    const Case cases[] = {
        {"CALL100", "CALL 100", "Verboden CALL instructie in regel 1000"},
        {"DATA1,2,PRINT", "DATA 1,2,PRINT", ""},
        {"DIMA(10)", "DIM A(10)", ""},
        {"GOTO100", "GOTO 100", ""},
        {"GOSUB100", "GOSUB 100", ""},
        {"INPUTA$", "INPUT A$", ""},
        {"LETA=1", "LET A=1", ""},
        {"NEXTI", "NEXT I", ""},
        {"ONXGOTO10,20", "ON XGOTO 10,20", ""},
        {"READA", "READ A", ""},
        {"RESTORE", "RESTORE ", ""},
        {"REM", "REM ", ""},
        // A row is tried only after the rows above it for the same letter failed.
        {"RESTOREX", "RESTORE X", ""},
        {"DEFFN", "DEF FN ", ""},
        // A source tab counts as the blank; further blanks are copied as they are.
        {"PRINT\tA", "PRINT\tA", ""},
        {"PRINT   A", "PRINT   A", ""},
    };
    expect_cases(cases);
}

TEST(StatementRules, ScanningEdges) {
    const Case cases[] = {
        // A keyword at the line end still gets its blank.
        {"PRINT", "PRINT ", ""},
        // A colon in quotes does not end the statement; one outside does.
        {"A$=\"X:PRINTY\":PRINTZ", "A$=\"X:PRINTY\":PRINT Z", ""},
        {"A=1:::PRINTB", "A=1:::PRINT B", ""},
        // IF without THEN: only the blank after IF.
        {"IFA=1GOTO100", "IF A=1GOTO100", ""},
        // The word search covers the rest of the physical line, strings included.
        {"FORI=1TO9:PRINT\"STEP\"", "FOR I=1TO 9:PRINT\"STEP \"", ""},
        {"IFA=1THENIFB=2THENPRINTC", "IF A=1THEN IF B=2THEN PRINT C", ""},
        // ... and finds THEN inside ATHEN, which the keyword separation then splits.
        {"IFATHENIFBTHENPRINTC", "IF A THEN IF B THEN PRINT C", ""},
        {"A=1:'comment:PRINT", "A=1:'comment:PRINT", "Verboden REM quote instructie in regel 1000"},
        {"GO TO 100", "GO TO 100", ""},
        {"Print A:goto 10", "Print A:goto 10", ""},
        // After THEN a digit or sign is no statement error.
        {"IFA=1THEN-1", "IF A=1THEN -1", ""},
        // An invalid start is no statement: the line also gets its ":".
        {"-A", "-A:", "Ongeldig statement in regel 1000"},
        {"A=1:5", "A=1:5", "Ongeldig statement in regel 1000"},
    };
    expect_cases(cases);
}

TEST(StatementRules, MessagesAndPause) {
    auto r = run_pass("1000 IFA=1THEN-1\r1010 A=1:#\r");
    EXPECT_EQ(count_of(r.console, "Ongeldig statement in regel 1010\r\n"), 1u);
    EXPECT_EQ(count_of(r.console, "Ongeldig statement"), 1u);
    // The invalid-statement message alone does not make the pass pause.
    EXPECT_FALSE(r.result.messages_shown);

    r = run_pass("1000 POKE1,2\r");
    EXPECT_TRUE(r.result.messages_shown);
    r = run_pass("1000 A=1:'x\r");
    EXPECT_TRUE(r.result.messages_shown);
}

TEST(StatementRules, KeywordCutByBufferEnd) {
    EXPECT_EQ(run_pass("1000 GOSU").output, "1000 GOSU\r\n");
    EXPECT_EQ(run_pass("1000 PRIN").output, "1000 PRIN\r\n");
    // All of the keyword before the end is enough.
    EXPECT_EQ(run_pass("1000 PRINT").output, "1000 PRINT \r\n");
}

}  // namespace
