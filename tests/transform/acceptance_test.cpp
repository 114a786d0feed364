// The transformation as a user meets it: what a named input file does to the program buffer
// and to the dialogue, case by case.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "frame/program.h"
#include "support/scripted_pc.h"
#include "transform/pass_harness.h"
#include "transform/transform.h"

namespace {

using testing_support::read_file;
using testing_support::ScriptedPc;
using testing_support::write_file;

void fill(frame::Program& p, const std::string& text) {
    std::copy(text.begin(), text.end(), p.buffer.bytes.begin());
    p.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(text.size()));
}

constexpr const char* k_earlier = "1000 PRINTA\r";

// Menu form with an earlier program in the buffer, declined, and a named input file: the
// file replaces the buffer when it could be read, even when it holds nothing.
TEST(TransformAcceptance, NamedInputFileAndTheBuffer) {
    struct Case {
        const char* label;
        std::optional<std::string> file;  // contents of IN.BAS; none = no such file
        std::uint16_t buffer_after;       // bytes in the buffer afterwards
        const char* output;               // OUT.BAS afterwards, nullptr = not written
    } const cases[] = {
        {"missing file keeps the earlier program", std::nullopt, 12, nullptr},
        {"empty file empties the buffer", std::string(), 0, nullptr},
        {"text ends at Ctrl-Z", std::string("\x1a" "1000 GOTO1000\r"), 0, nullptr},
        {"a program replaces the earlier one", std::string("1010 GOTO1000\n"), 14,
         "1010 GOTO 1000\r\n"},
    };
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.key_script = "n\rIN.BAS\rOUT\r\r";
        ScriptedPc pc(o);
        if (c.file) write_file(pc.dir_file("IN.BAS"), *c.file);
        fill(pc.program(), k_earlier);
        transform::transform_program(pc.program(), true);
        const std::string t = pc.transcript();
        EXPECT_EQ(pc.program().buffer.count(), c.buffer_after) << c.label;
        if (c.output == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(pc.dir_file("OUT.BAS"))) << c.label;
            // Status 1: no report, only the Return prompt after two line ends.
            EXPECT_EQ(t.substr(t.size() - 32), "\r\n\r\nDruk op de returntoets >> \r\n") << c.label;
        } else {
            EXPECT_EQ(read_file(pc.dir_file("OUT.BAS")), c.output) << c.label;
        }
    }
}

// Statements that fill the line buffer to exactly 256 characters: the line still keeps
// within BASICA's 255, and only a line with a rest to split shows the message.
TEST(TransformAcceptance, StatementsThatFillTheLine) {
    const std::string head = "1000 A=" + std::string(243, 'x') + ":";  // 251 characters
    struct Case {
        const char* label;
        std::string source;  // the line after head
        std::string output;  // what follows head in the output
        bool too_long;
    } const cases[] = {
        // DATA and its inserted blank make 256: the blank goes, the rest is the next line.
        {"inserted blank, rest", "DATA\"A\"\r", "DATA\r\n40000 REM (1000) \"A\"\r\n", true},
        {"inserted blank, line end", "GOTO\r", "GOTO\r\n", false},
        // REM and the source blank make 256: the blank begins the next line.
        {"source blank", ":REM ok\r", ":REM\r\n40000 REM (1000)  ok\r\n", true},
        // The apostrophe is the 256th character: it begins the next line.
        {"apostrophe", "::::'note\r", "::::\r\n40000 REM (1000) 'note\r\n", true},
        // 255 characters and a rest: the ordinary split.
        {"ordinary split", "REMARK\r", "REM \r\n40000 REM (1000) ARK\r\n", true},
    };
    for (const Case& c : cases) {
        const auto r = transform_testing::run_pass(head + c.source);
        EXPECT_EQ(r.output, head + c.output) << c.label;
        EXPECT_EQ(r.console.find("Programma regel 1000 is te lang.\r\n") != std::string::npos,
                  c.too_long)
            << c.label;
    }
}

}  // namespace
