// The interrupt survey and the two suppression dialogues.

#include <gtest/gtest.h>

#include "setup/setup.h"
#include "setup_support.h"
#include "tape/signal.h"

namespace {

using setup_testing::contains;

// Checks which hardware interrupts the survey lists as active, and which mask the two suppression
// dialogues store after the user's answers. Most tests write a chosen value to the mask register
// at port 21h, run one routine with scripted keys, and compare the transcript and the program's
// record. In that register a clear bit means an active interrupt, whereas a set bit in the stored
// mask means one to suppress. The lines below are indexed by bit number, so INT 8 belongs to bit 0
// and INT F to bit 7.
const char* const k_8259_lines[] = {
    "INT 8: tijdklok",
    "INT 9: toetsenbord",
    "INT A: (gereserveerd ?)",
    "INT B: tweede seriele poort",
    "INT C: eerste seriele poort",
    "INT D: harde schijf ?",
    "INT E: diskette",
    "INT F: printer",
};

TEST(InterruptSurvey, ListsTheActiveInterrupts) {
    // BCh is 10111100 in binary: bits 0, 1 and 6 are clear, so INT 8, 9 and E are listed. 00h
    // lists all eight, FEh only INT 8.
    for (std::uint8_t mask : {std::uint8_t{0xbc}, std::uint8_t{0x00}, std::uint8_t{0xfe}}) {
        auto pc = setup_testing::make_pc({});
        pc->machine().port_out(0x21, mask);
        setup::interrupt_survey(pc->program());
        const std::string t = pc->transcript();
        EXPECT_TRUE(contains(t, "De computer maakt gebruik van een aantal hardware interrupts,"));
        EXPECT_TRUE(contains(t, "die de werking van TOONWERK.EXE nadelig kunnen beinvloeden."));
        EXPECT_TRUE(contains(t, "De volgende interrupts zijn actief: "));
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_EQ(contains(t, k_8259_lines[bit]), (mask & (1 << bit)) == 0)
                << int(mask) << " bit " << bit;
    }
}

TEST(InterruptSurvey, ShowsWhatTheMachineHasActive) {
    for (const char* profile : {"xt", "at", "advance"}) {
        auto pc = setup_testing::make_pc({.profile = profile});
        auto& p = pc->program();
        setup_testing::installed(p, profile);
        // Read through the port in the record and before the survey, so the expected list is what
        // this profile really has active and not a fixed value.
        const std::uint8_t mask = pc->machine().port_in(p.record.imr_port);
        setup::interrupt_survey(p);
        const std::string t = pc->transcript();
        EXPECT_TRUE(contains(t, "INT 8: tijdklok")) << profile;
        EXPECT_TRUE(contains(t, "INT 9: toetsenbord")) << profile;
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_EQ(contains(t, k_8259_lines[bit]), (mask & (1 << bit)) == 0) << profile << bit;
    }
}

TEST(InterruptSurvey, NothingWhenAllMasked) {
    auto pc = setup_testing::make_pc({.keys = "\r\r"});
    auto& p = pc->program();
    pc->machine().port_out(0x21, 0xff);
    setup::suppress_interrupts(p);
    const std::string t = pc->transcript();
    EXPECT_FALSE(contains(t, "De computer maakt gebruik"));
    EXPECT_FALSE(contains(t, "is actief"));
    // Nothing active: the new value is 00, offered against the shipped 99; Return refuses.
    EXPECT_TRUE(contains(t, "De oorspronkelijke waarde was : 99"));
    EXPECT_TRUE(contains(t, "De nieuwe waarde zal worden   : 00"));
    EXPECT_EQ(p.record.imr_mask_transfer, 0x99);
}

TEST(SuppressInterrupts, NewMaskIsUsedByTheNextTransfer) {
    // IRQ 0 and 1 active; the user agrees to IRQ 0: 99h becomes 01h.
    auto pc = setup_testing::make_pc({.keys = "j\rj\r\r"});
    auto& p = pc->program();
    setup_testing::installed(p, "xt");
    // FCh leaves only bits 0 and 1 clear. One j therefore answers the single question about INT 8,
    // and the second j accepts the change.
    pc->machine().port_out(0x21, 0xfc);
    setup::suppress_interrupts(p);
    const std::string t = pc->transcript();
    EXPECT_TRUE(contains(t, "  Onderdruk de actieve interrupts."));
    EXPECT_TRUE(contains(t, "In normale gevallen is de onderdrukking van de tijdklok voldoende."));
    EXPECT_TRUE(contains(t, "INT 8 is actief, onderdrukken? j/N : "));
    EXPECT_TRUE(contains(t, "INT 9 is actief\r\n"));  // the keyboard is never offered
    EXPECT_FALSE(contains(t, "INT 9 is actief, onderdrukken"));
    EXPECT_TRUE(contains(t, "De nieuwe waarde zal worden   : 01"));
    EXPECT_TRUE(contains(t, "Moet de waarde worden gewijzigd? Type j/N : "));
    EXPECT_EQ(p.record.imr_mask_transfer, 0x01);

    // The stored mask is added to the register and does not replace it: B8h with 01h gives B9h, so
    // interrupts that were already masked stay masked. Leaving transfer mode must bring back B8h
    // exactly.
    pc->machine().port_out(0x21, 0xb8);
    tape::enter_transfer_mode(p);
    EXPECT_EQ(pc->machine().port_in(0x21), 0xb9);
    tape::leave_transfer_mode(p);
    EXPECT_EQ(pc->machine().port_in(0x21), 0xb8);
}

TEST(SuppressInterrupts, SameValueAsksNothing) {
    auto pc = setup_testing::make_pc({.keys = "j\rj\rj\rj\r\r"});
    auto& p = pc->program();
    // INT 9 is not offered, so the four answers cover bits 0, 3, 4 and 7: 01h + 08h + 10h + 80h =
    // 99h. That equals the stored mask, so there is no change to ask about.
    pc->machine().port_out(0x21, 0x64);  // 0, 1, 3, 4 and 7 active
    setup::suppress_interrupts(p);
    EXPECT_FALSE(contains(pc->transcript(), "De nieuwe waarde"));
    EXPECT_EQ(p.record.imr_mask_transfer, 0x99);
}

TEST(SuppressInterrupts, RefusedChangeBeeps) {
    // The j agrees to suppress INT 8, which would make the mask 01h; the n then refuses the
    // change, and 99h must remain.
    auto pc = setup_testing::make_pc({.keys = "j\rn\r\r"});
    auto& p = pc->program();
    pc->machine().port_out(0x21, 0xfc);
    setup::suppress_interrupts(p);
    EXPECT_EQ(p.record.imr_mask_transfer, 0x99);
}

TEST(SuppressInterrupts, MsdosModeUsesItsOwnPort) {
    {
        auto pc = setup_testing::make_pc({.profile = "msdos", .keys = "\r\r\r"});
        auto& p = pc->program();
        setup_testing::installed(p, "msdos");
        pc->machine().port_out(0x21, 0xfc);
        setup::suppress_interrupts(p);
        EXPECT_TRUE(contains(pc->transcript(), "INT 8 is actief, onderdrukken? j/N : "));
    }
    {  // no mask register in this mode: nothing shown, a beep, no change
        auto pc = setup_testing::make_pc({.profile = "msdos"});
        auto& p = pc->program();
        setup_testing::installed(p, "msdos");
        // Port 0 stands for no mask register. It is set after installed(), so that the
        // installation cannot fill it in again.
        p.record.univ_imr_port = 0;
        const int bells = pc->machine().bell_count();
        setup::suppress_interrupts(p);
        EXPECT_FALSE(contains(pc->transcript(), "is actief"));
        EXPECT_EQ(pc->machine().bell_count(), bells + 1);
    }
}

TEST(SuppressInterruptsYes, OffersTheKeyboardAfterAWarning) {
    auto pc = setup_testing::make_pc({.profile = "yes"});
    auto& p = pc->program();
    setup_testing::installed(p, "yes");
    // This first machine serves only to learn which interrupts the profile has active. The key
    // script is handed over when a machine is built, so the dialogue itself runs on a second one,
    // made once the number of answers is known.
    const std::uint8_t active = pc->machine().port_in(0x40a);
    ASSERT_NE(active & 0x02, 0) << "the YES keyboard interrupt should be active";
    // Answer j to every offered interrupt, then j to the change.
    std::string keys;
    // One answer for each active bit, since this dialogue offers the keyboard too. An answer too
    // few or too many would shift the final j to another question.
    for (int bit = 0; bit < 8; ++bit)
        if (active & (1 << bit)) keys += "j\r";
    keys += "j\r\r";
    testing_support::ScriptedPc pc2([&] {
        pc::MachineOptions o;
        o.profile = "yes";
        o.key_script = keys;
        return o;
    }());
    auto& q = pc2.program();
    setup_testing::installed(q, "yes");
    setup::suppress_interrupts_yes(q);
    const std::string t = pc2.transcript();
    EXPECT_TRUE(contains(t, "  Onderdruk de actieve interrupts (YES version)."));
    EXPECT_TRUE(contains(t, "INT 41: keyboard (or timer 2)"));
    EXPECT_TRUE(
        contains(t, "Waarschuwing: keyboard interrupt?\r\nINT 41 is actief, onderdrukken? j/N : "));
    EXPECT_TRUE(contains(t, "De oorspronkelijke waarde was : 00"));
    // With j given to every offer, the stored mask has a set bit for each active interrupt,
    // including bit 1 for INT 41.
    EXPECT_EQ(q.record.yes_irq_mask, active);
}

}  // namespace
