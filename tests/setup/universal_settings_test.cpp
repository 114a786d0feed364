// The universal MS-DOS settings dialogue and its hexadecimal reader.

#include <gtest/gtest.h>

#include "setup/setup.h"
#include "setup_support.h"

namespace {

using setup_testing::contains;

// The digit limit cuts before anything is judged: 12345 with four digits gives 1234, and 80x with
// two gives 80 because the x is never reached. A wrong character within the limit, a space
// included, gives ffff, so the largest usable value is fffe. Empty text gives 0.
TEST(ParseHex, ReadsAtMostMaxDigits) {
    struct Case {
        const char* text;
        int digits;
        std::uint16_t value;
    };
    const Case cases[] = {
        {"b000", 4, 0xb000},  {"B000", 4, 0xb000}, {"3G8", 4, 0xffff},  {"100", 2, 0x10},
        {"12345", 4, 0x1234}, {"", 4, 0},          {"0", 4, 0},         {"ff", 2, 0xff},
        {" 1", 4, 0xffff},    {"1 ", 4, 0xffff},   {"fffe", 4, 0xfffe}, {"80x", 2, 0x80},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setup::parse_hex(c.text, c.digits), c.value) << "case " << c.text;
}

struct DialogueCase {
    const char* keys;
    // A pointer to member, so that one loop can check a different record field in each row.
    std::uint16_t frame::InstallRecord::*field;
    std::uint16_t after;
};

TEST(UniversalSettings, ItemsChangeTheirFields) {
    using R = frame::InstallRecord;
    // Each script picks an item, types a value and ends the dialogue with a bare return. Value 30
    // is refused because it has two bits set, 10 and 20, so the field keeps its 10.
    const DialogueCase cases[] = {
        {"2\r0\r\r", &R::univ_imr_port, 0x0000},    // 0 = no masking
        {"6\r30\r\r", &R::univ_user_in_bit, 0x10},  // not a single bit
        {"6\r80\r\r", &R::univ_user_in_bit, 0x80},
        {"1\rb000\r\r", &R::univ_screen_segment, 0xb000},
        {"4\r3G8\r\r", &R::user_in_port, 0x0379},    // not hexadecimal
        {"3\r100\r\r", &R::univ_kbd_irq_bit, 0x10},  // two digits read
        {"5\r\r\r", &R::user_out_port, 0x0378},      // empty: unchanged
        {"5\r2f8\r\r", &R::user_out_port, 0x02f8},
    };
    for (const DialogueCase& c : cases) {
        // A new machine per row makes the refused and empty entries comparable with the defaults.
        auto pc = setup_testing::make_pc({.profile = "msdos", .keys = c.keys});
        auto& p = pc->program();
        setup_testing::apply_machine_mode(p, "msdos");
        setup::universal_settings_dialogue(p);
        EXPECT_EQ(p.record.*c.field, c.after) << "keys " << c.keys;
    }
}

TEST(UniversalSettings, ShowsValuesAndPrompts) {
    // Opens items 6 and 3, leaves both unchanged with an empty return, then ends with 7, which
    // lies outside 1-6. Both items are single-bit values, so the prompt for whole words has no
    // reason to appear.
    auto pc = setup_testing::make_pc({.profile = "msdos", .keys = "6\r\r3\r\r7\r"});
    auto& p = pc->program();
    setup_testing::apply_machine_mode(p, "msdos");
    setup::universal_settings_dialogue(p);
    const std::string t = pc->transcript();
    for (const char* e :
         {"   Configureer universele MSDOS mode", "1. Video segment pointer      : B800",
          "2. IMR I/O adres van 8259     : 0021", "3. IMR keyboard interrupt bit : 02",
          "4. USER invoer adres          : 0379", "5. USER uitvoer adres         : 0378",
          "6. USER invoer lees bit       : 10", "De volgende hardware afhankelijke variabelen zijn",
          "instelbaar. Men kan een waarde wijzigen door de",
          "betreffende variabele te selecteren. Kies 1-6 >> ",
          "Geef voor wijziging een hexa-decimale getal van 1, 2, 4, 8, 10,",
          "20, 40 of 80, geef anders een return >> "})
        EXPECT_TRUE(contains(t, e)) << e;
    // Key 7 ended it; no word prompt was shown.
    EXPECT_FALSE(contains(t, "tussen 0 en FFFE"));
}

TEST(UniversalSettings, ReturnAloneEndsTheDialogue) {
    auto pc = setup_testing::make_pc({.profile = "msdos", .keys = "\r"});
    setup::universal_settings_dialogue(pc->program());
    EXPECT_EQ(pc->program().record.univ_imr_port, 0x21);
}

}  // namespace
