// The PC's code page 437 against the host's UTF-8: typed text becomes the PC's characters,
// the PC's characters come back as the same text.
#include "pc/code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, Utf8BecomesThePcsCharacters) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string pc;
    };
    // Well-formed characters that have no place in the code page vanish, while bytes that form no
    // valid UTF-8 pass through unchanged. The digit 2 after the euro sign is spelled \x32 because
    // a plain 2 would be read as part of the \xac escape.
    const Case cases[] = {
        {"ASCII stays", "A.BAS\r", "A.BAS\r"},
        {"e acute", "caf\xc3\xa9", "caf\x82"},
        {"u umlaut, capital", "\xc3\xbc\xc3\x9c", "\x81\x9a"},
        {"pound sign and box drawing", "\xc2\xa3\xe2\x95\x94", "\x9c\xc9"},
        {"euro sign: not in the code page", "1\xe2\x82\xac\x32", "12"},
        {"a four-byte character: not in the code page", "\xf0\x9f\x98\x80!", "!"},
        {"a byte of the PC's own stays", "\x82", "\x82"},
        {"a cut sequence, then ASCII", "\xc3\x41", "\xc3\x41"},
        {"a cut sequence at the end", "A\xe2\x82", "A\xe2\x82"},
        {"an overlong form", "\xe0\x80\x80", "\xe0\x80\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::utf8_to_cp437(c.utf8), c.pc) << c.what;
}

TEST(CodePage, EveryCharacterComesBackAsItWasTyped) {
    for (int b = 0; b < 256; ++b) {
        // The explicit count of 1 keeps byte 0 as a one-character string instead of an empty one.
        const std::string pc_char(1, static_cast<char>(b));
        const std::string utf8 = pc::cp437_to_utf8(pc_char);
        EXPECT_EQ(utf8.size() == 1, b < 0x80) << b;
        // Getting each byte back also proves that no two bytes share the same UTF-8 text.
        EXPECT_EQ(pc::utf8_to_cp437(utf8), pc_char) << b;
    }
    EXPECT_EQ(pc::cp437_to_utf8("caf\x82.bas"), "caf\xc3\xa9.bas");
}

}  // namespace
