/*
 * Drives the console routines on a simulated PC and compares what they return and leave behind:
 * echoed text, clock, bell count and screen attribute. Keys come from a script and are used up in
 * order, so a second call on the same PC continues where the first stopped. Mode flags set before
 * a call decide whether output uses screen attributes, escape sequences or plain characters.
 */
#include "frame/console_io.h"

#include <gtest/gtest.h>

#include "frame/program.h"
#include "pc/console.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::keys;
using testing_support::ScriptedPc;


TEST(Formatting, HexDigitsByteAndWord) {
    EXPECT_EQ(frame::hex_digit(0), "0");
    EXPECT_EQ(frame::hex_digit(15), "F");
    // A value above 15 gives an empty string rather than a wrong digit.
    EXPECT_EQ(frame::hex_digit(16), "");
    EXPECT_EQ(frame::hex_byte(0x9c), "9C");
    EXPECT_EQ(frame::hex_word(0), "0000");
    EXPECT_EQ(frame::hex_word(258), "0102");
    EXPECT_EQ(frame::hex_word(65535), "FFFF");
}

// A line feed or Ctrl-C ends the answer just as Return does. Backspace does not edit but counts as
// a key itself, and no key at all gives a space.
TEST(ReadAnswerKey, LastKeyBeforeReturnInUpperCase) {
    struct Case {
        const char* typed;
        char answer;
    } const cases[] = {{"j\r", 'J'}, {"ny\r", 'Y'}, {"\r", ' '}, {"a\b\r", '\b'},
                       {"5\n", '5'}, {"n\x03", 'N'}, {"\x00\x3b\r", ';'}};
    for (const Case& c : cases) {
        // The length is passed explicitly because the last case starts with a zero byte: its
        // measured length is 0, and 3 is added to cover 00h, 3Bh and Return.
        ScriptedPc pc(keys(std::string(c.typed, std::char_traits<char>::length(c.typed) +
                                                     (c.typed[0] == 0 ? 3 : 0))));
        EXPECT_EQ(frame::read_answer_key(pc.program()), c.answer) << "typed " << c.typed;
    }
}

TEST(ReadAnswerKey, EchoesTheAnswerInPlace) {
    ScriptedPc pc(keys("nj\r"));
    frame::read_answer_key(pc.program());
    // A space is shown first, and the cursor steps back after it and after each key, so every
    // answer overwrites the previous one.
    EXPECT_EQ(pc.transcript(), " \bn\bj\r\n");
}

TEST(WaitForReturn, IgnoresOtherKeysWithoutEcho) {
    ScriptedPc pc(keys("abc\rx\r"));
    frame::wait_for_return(pc.program());
    EXPECT_EQ(pc.transcript(), "Druk op de returntoets >> \r\n");
    EXPECT_EQ(frame::read_answer_key(pc.program()), 'X') << "the key after Return is left";
}

// Input is cut to five characters before conversion, so 123456 becomes 12345. Leading blanks, a
// plus sign and $ for hexadecimal are accepted; a trailing blank, or a number outside 1 to 32767
// such as 0 or 40000, gives the default of 512.
TEST(AskNumber, ParsesOrFallsBackToTheDefault) {
    struct Case {
        const char* typed;
        std::int16_t result;
    } const cases[] = {
        {"\r", 512},      {"0\r", 512},    {"32767\r", 32767}, {"  7\r", 7},   {"7 \r", 512},
        {"123456\r", 12345}, {"40000\r", 512}, {"+7\r", 7},     {"-7\r", 512}, {"$1F\r", 31},
        {"x\r", 512},     {"1\b2\r", 2},
    };
    for (const Case& c : cases) {
        ScriptedPc pc(keys(c.typed));
        EXPECT_EQ(frame::ask_number(pc.program(), 512, 1, 32767), c.result) << "typed " << c.typed;
        EXPECT_NE(pc.transcript().find("Geef een getal tussen 1 en 32767 (niets=512) "),
                  std::string::npos);
    }
}

TEST(DelayUnits, CountsCalibratedEmptyPasses) {
    ScriptedPc pc;
    const pc::Ticks before = pc.machine().now();
    frame::delay_units(pc.program(), 0);
    EXPECT_EQ(pc.machine().now(), before);
    frame::delay_units(pc.program(), 1);
    const pc::Ticks one_pass = pc::cycles_to_ticks(pc.machine().profile(),
                                                   pc.machine().profile().loop_pass_cycles);
    // With integer division 22 div 4 is 5, so one unit takes 44 + 5 = 49 passes.
    EXPECT_EQ(pc.machine().now() - before, 49 * one_pass) << "2 x 22 + 22 div 4 passes";
}

TEST(ErrorBeep, SpeakerToneOnIbmBellCharacterOtherwise) {
    ScriptedPc ibm;
    frame::error_beep(ibm.program());
    EXPECT_EQ(ibm.machine().bell_count(), 1);
    // The two low bits of port 61h switch the speaker, so both must be clear once the beep is
    // over.
    EXPECT_EQ(ibm.machine().port_in(0x61) & 0x03, 0) << "tone off again";

    ScriptedPc yes;
    yes.program().flags.ibm_mode = false;
    frame::error_beep(yes.program());
    EXPECT_EQ(yes.transcript(), "\a");
}

TEST(Highlight, AttributeRuleAnsiSequencesOrNothing) {
    ScriptedPc ibm;
    ibm.machine().console().set_attribute(0x17);
    frame::highlight_on(ibm.program());
    // Highlighting sets bit 3 (17h to 1Fh) and blinking bit 7 (1Fh to 9Fh), with the colours left
    // alone. Switching off clears both bits.
    EXPECT_EQ(ibm.machine().console().attribute(), 0x1f);
    frame::blink_on(ibm.program());
    EXPECT_EQ(ibm.machine().console().attribute(), 0x9f);
    frame::highlight_off(ibm.program());
    EXPECT_EQ(ibm.machine().console().attribute(), 0x17);

    ScriptedPc ansi;
    ansi.program().flags.ansi_mode = true;
    ansi.program().console_mode = frame::ConsoleMode::dos_handles;
    frame::write_heading(ansi.program(), "Titel");
    EXPECT_EQ(ansi.transcript(), "\r\n\x1b[37;1mTitel\x1b[0;37m\r\n\r\n");
    EXPECT_EQ(ansi.machine().console().attribute(), 0x07);

    ScriptedPc plain;
    plain.program().flags.ibm_mode = false;
    const auto attr = plain.machine().console().attribute();
    frame::highlight_on(plain.program());
    frame::blink_on(plain.program());
    // With neither IBM nor ANSI mode the calls must leave the attribute as it was.
    EXPECT_EQ(plain.machine().console().attribute(), attr);
}

TEST(ClearScreen, LineEndsWithoutAScreenSegment) {
    ScriptedPc pc;
    pc.program().record.screen_segment = 0;
    frame::clear_screen(pc.program());
    EXPECT_EQ(pc.transcript(), "\r\n\r\n\r\n");
}

TEST(ScriptEnd, AWaitWithoutKeysEndsTheRun) {
    ScriptedPc pc(keys(""));
    // An exhausted script throws instead of waiting forever, so a test with too few keys fails
    // rather than hangs.
    EXPECT_THROW(frame::wait_for_return(pc.program()), pc::ScriptEnded);
}

}  // namespace
