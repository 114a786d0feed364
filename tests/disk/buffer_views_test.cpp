// Buffer views and the clean-up of the buffer's text.
#include "disk/buffer_views.h"

#include <gtest/gtest.h>

#include "frame/program.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::keys;
using testing_support::ScriptedPc;



// Clears the buffer first, so nothing of an earlier text remains behind the new one. The length
// must fit in 16 bits, since the end index is derived from it.
void fill(frame::Program& p, const std::string& bytes) {
    tape::clear_program_buffer(p.buffer);
    std::copy(bytes.begin(), bytes.end(), p.buffer.bytes.begin());
    p.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(bytes.size()));
}

// Only the bytes before the end index count; what lies behind them in the array is not compared.
std::string buffer_text(frame::Program& p) {
    return std::string(p.buffer.bytes.begin(), p.buffer.bytes.begin() + p.buffer.count());
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

constexpr const char* k_page_question = "Afbreken (=A), of vervolgen (return)? ";

// With 23 lines the question has to come while exactly one line is still unseen, which separates
// stopping from going on.
TEST(ShowBufferAsText, PagesAfter22Lines) {
    std::string text;
    for (int i = 1; i <= 23; ++i) text += "LINE " + std::to_string(i) + "\r\n";
    ScriptedPc stop(keys("a\r"));
    fill(stop.program(), text);
    disk::show_buffer_as_text(stop.program(), stop.program().buffer.buffer_end);
    std::string t = stop.text();
    const std::size_t question = t.find(k_page_question);
    ASSERT_NE(question, std::string::npos) << t;
    EXPECT_NE(t.rfind("LINE 22\r\r\n", question), std::string::npos);
    EXPECT_EQ(t.find("LINE 23"), std::string::npos);
    EXPECT_EQ(t.find("returntoets"), std::string::npos) << "A ends without the Return prompt";

    // The first Return answers the page question, the second the closing prompt.
    ScriptedPc go_on(keys("\r\r"));
    fill(go_on.program(), text);
    disk::show_buffer_as_text(go_on.program(), go_on.program().buffer.buffer_end);
    t = go_on.text();
    EXPECT_NE(t.find("LINE 23\r\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Druk op de returntoets >> "), std::string::npos);
}

// The 100 x's break after column 79, which leaves 21 for the next line. A lone LF comes out as a
// bare CR, so A and B stay within one output line.
TEST(ShowBufferAsText, LinesOf79AndLoneLineFeeds) {
    ScriptedPc pc(keys("\r"));
    fill(pc.program(), std::string(100, 'x') + "A\nB");
    disk::show_buffer_as_text(pc.program(), pc.program().buffer.buffer_end);
    EXPECT_EQ(pc.text(), std::string(79, 'x') + "\r\n" + std::string(21, 'x') + "A\rB\r\n" +
                               "Druk op de returntoets >> \r\n");
}

// Two values plus fifteen times 255 make 17, one more than a line holds. Each value takes four
// columns, and the closing prompt follows the unfinished last line directly.
TEST(ShowBufferAsNumbers, SixteenRightAlignedValuesPerLine) {
    ScriptedPc pc(keys("\r"));
    fill(pc.program(), std::string("\x0d\x41") + std::string(15, '\xff'));
    disk::show_buffer_as_numbers(pc.program(), pc.program().buffer.buffer_end);
    std::string expected = "  13  65";
    for (int i = 0; i < 14; ++i) expected += " 255";
    expected += "\r\n 255Druk op de returntoets >> \r\n";
    EXPECT_EQ(pc.text(), expected);

    // 480 bytes would fill 30 lines. Answering A at the first question leaves 22 lines of 16
    // values, and the question itself appears once.
    ScriptedPc paged(keys("a\r"));
    fill(paged.program(), std::string(16 * 30, 'A'));
    disk::show_buffer_as_numbers(paged.program(), paged.program().buffer.buffer_end);
    EXPECT_EQ(count_of(paged.text(), "  65"), 16u * 22);
    EXPECT_EQ(count_of(paged.text(), k_page_question), 1u);
}

// Only 07h and 7Fh are replaced. CR, LF and TAB stay, and so does 81h, which shows that bytes
// above 7Fh do not count as control characters.
TEST(ReplaceControlCharacters, ReplacesAndReports) {
    ScriptedPc pc;
    fill(pc.program(), "\x41\x07\x0d\x0a\x09\x7f\x81\x42");
    disk::replace_control_characters(pc.program());
    EXPECT_EQ(buffer_text(pc.program()), "\x41#\x0d\x0a\x09#\x81\x42");
    EXPECT_EQ(pc.text(),
              "Er zijn 2 control-karakters gesignaleerd.\r\n"
              "Al deze karakters zijn geconverteerd naar een \"#\"-karakter.\r\n");

    // A text that needs no change must produce no report at all.
    ScriptedPc clean;
    fill(clean.program(), "10 A\r\n");
    disk::replace_control_characters(clean.program());
    EXPECT_EQ(clean.text(), "");
}

// Of the three LFs, the two after the CR are removed and counted. The one between B and C stands
// alone and becomes a CR, so it is missing from the reported number.
TEST(CleanUpBufferText, LeadingCrLineFeedsAndControlCharacters) {
    ScriptedPc pc;
    fill(pc.program(), "A\r\n\nB\nC\x07");
    disk::clean_up_buffer_text(pc.program());
    EXPECT_EQ(buffer_text(pc.program()), "\rA\rB\rC#");
    EXPECT_EQ(pc.text(),
              "Er is een CR aan het begin van het bestand toegevoegd.\r\n"
              "Er zijn 2 LF karakters verwijderd.\r\n"
              "Er zijn 1 control-karakters gewijzigd in \"#\".\r\n");

    // Text already in the cleaned form passes unchanged and in silence, so a second clean-up does
    // no harm.
    ScriptedPc tidy;
    fill(tidy.program(), "\r10 A\r20 B\r");
    disk::clean_up_buffer_text(tidy.program());
    EXPECT_EQ(buffer_text(tidy.program()), "\r10 A\r20 B\r");
    EXPECT_EQ(tidy.text(), "");
}

// The two cases sit on either side of the limit: an end of 32765 still takes the leading CR and
// becomes 32766, while 32766 is left alone without a message.
TEST(CleanUpBufferText, NoLeadingCrWhenTheBufferIsNearlyFull) {
    ScriptedPc pc;
    fill(pc.program(), std::string(tape::buffer_count(32766), 'x'));
    disk::clean_up_buffer_text(pc.program());
    EXPECT_EQ(pc.program().buffer.buffer_end, 32766);
    EXPECT_EQ(pc.program().buffer.bytes[0], 'x');
    EXPECT_EQ(pc.text(), "");

    ScriptedPc below;
    fill(below.program(), std::string(tape::buffer_count(32765), 'x'));
    disk::clean_up_buffer_text(below.program());
    EXPECT_EQ(below.program().buffer.buffer_end, 32766);
    EXPECT_EQ(below.program().buffer.bytes[0], '\r');
}

}  // namespace
