// Option values of the virtual PC: strict numbers, key escapes, and user-port addresses that
// collide with the machine's own ports.
#include "pc/option_values.h"

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/port_plan.h"

namespace {

// Runs tables of option texts and port settings through the option parsers and the port checks,
// and compares each answer with the expected one. The first two tests call the parsers directly,
// where a refusal is an empty optional and not a partly read value. The last two fill one
// MachineOptions per case, put it to a check and build a Machine from the same options, so both
// answers concern one configuration. The machine reports a refusal through setup_error(), as the
// check's sentence behind a fixed prefix.
TEST(OptionValues, NumbersAreTakenWholeOrNotAtAll) {
    struct Case {
        const char* text;
        std::optional<double> real;                   // parse_real_value(-1 .. 1)
        std::optional<unsigned long long> unsigned_;  // parse_unsigned_value(base 10, 0 .. 1000)
    };
    // Both parsers read every row, so a row can show where they part: "1000" is outside the real
    // range but on the inclusive upper bound of the whole numbers, while "0.25" is the reverse.
    // The long row of nines exceeds the roughly 1.8e19 that 64 bits hold and must be refused, not
    // wrapped into range.
    const Case cases[] = {
        {"0", 0.0, 0},
        {"1", 1.0, 1},
        {"-1", -1.0, std::nullopt},
        {"0.25", 0.25, std::nullopt},
        {"-.5", -0.5, std::nullopt},
        {"5e-1", 0.5, std::nullopt},
        {" 0.5", std::nullopt, std::nullopt},
        {"0.5 ", std::nullopt, std::nullopt},
        {"+0.5", std::nullopt, std::nullopt},
        {"+5", std::nullopt, std::nullopt},
        {"0x1p-1", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"-inf", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1000", std::nullopt, 1000},
        {"1001", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The comparison is exact, which suits these rows because 0.25, 0.5 and 1 have exact
        // binary forms. The quotes in the message make blanks and empty text visible.
        EXPECT_EQ(pc::parse_real_value(c.text, -1.0, 1.0), c.real) << '"' << c.text << '"';
        EXPECT_EQ(pc::parse_unsigned_value(c.text, 10, 0, 1000), c.unsigned_)
            << '"' << c.text << '"';
    }
    EXPECT_EQ(pc::parse_unsigned_value("3f8", 16, 0, 0xffff), 0x3f8u);
    // Base 16 takes bare digits only, unlike strtoull, which would skip the prefix.
    EXPECT_EQ(pc::parse_unsigned_value("0x3f8", 16, 0, 0xffff), std::nullopt);
}

TEST(OptionValues, KeyEscapes) {
    struct Case {
        const char* text;
        // An empty string is a valid result, distinct from nullopt. Expected text comes from a
        // char pointer, so a row expecting a zero byte would be cut short there.
        std::optional<std::string> keys;
    };
    // \x needs exactly two hex digits: "\\x1b[A" ends its escape after 1b, and "\\x4 " fails on
    // the blank. The two UTF-8 bytes c3 a9 become the single byte 82h, the same as the escape
    // after them gives.
    const Case cases[] = {
        {"J\\r", "J\r"},
        {"\\x03", "\x03"},
        {"\\x1b[A", "\x1b[A"},
        {"a\\\\b", "a\\b"},
        {"\\n\\t", "\n\t"},
        {"\\.", "."},
        {"", ""},
        // Typed text as the PC's characters (the euro sign has none), an escape as it is.
        {"caf\xc3\xa9\\x82", "caf\x82\x82"},
        {"\xe2\x82\xac\\r", "\r"},
        {"\\xZZ", std::nullopt},
        {"\\x4", std::nullopt},
        {"\\x4 ", std::nullopt},
        {"\\x-1", std::nullopt},
        {"\\q", std::nullopt},
        {"\\7", std::nullopt},
        {"end\\", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::unescape_keys(c.text), c.keys) << c.text;
}

// The option layer's answer is the machine's own: a user port on a claimed port, or on a
// machine without one, is refused by both in the same words.
TEST(OptionValues, UserPortThatCollidesIsRefusedLikeTheMachineDoes) {
    using Ports = std::pair<std::uint16_t, std::uint16_t>;
    struct Case {
        const char* profile;
        // Input port first, then output port.
        Ports user_port;
        // The position gives the LPT number, and zero entries do not collide with each other.
        std::optional<std::array<std::uint16_t, 4>> lpt;
        const char* problem;  // nullptr: fits
    };
    // A printer base of 378h also claims 379h and 37Ah. With the user port at 379h and 378h both
    // halves collide, yet only the input is reported.
    const Case cases[] = {
        {"msdos", {0x379, 0x378}, std::nullopt, nullptr},
        {"msdos",
         {0x300, 0x300},
         std::nullopt,
         "port 0300h is claimed by user port input and by user port output"},
        {"msdos",
         {0x21, 0x300},
         std::nullopt,
         "port 0021h is claimed by 8259 interrupt controller and by user port input"},
        {"msdos",
         {0x300, 0x20},
         std::nullopt,
         "port 0020h is claimed by 8259 interrupt controller and by user port output"},
        {"msdos",
         {0x379, 0x378},
         std::array<std::uint16_t, 4>{0x378, 0, 0, 0},
         "port 0379h is claimed by LPT1 and by user port input"},
        {"msdos",
         {0x301, 0x37a},
         std::array<std::uint16_t, 4>{0, 0x378, 0, 0},
         "port 037Ah is claimed by LPT2 and by user port output"},
        {"xt", {0x379, 0x378}, std::nullopt, "the xt machine has no user port"},
        {"yes", {0x410, 0x411}, std::nullopt, "the yes machine has no user port"},
    };
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.profile = c.profile;
        o.user_port = c.user_port;
        o.lpt_bases = c.lpt;
        const auto problem = pc::user_port_problem(o);
        const pc::Machine machine(o);
        if (!c.problem) {
            // The message is evaluated only on failure, when there is a value to dereference.
            EXPECT_EQ(problem, std::nullopt) << *problem;
            EXPECT_EQ(machine.setup_error(), std::nullopt) << *machine.setup_error();
            continue;
        }
        EXPECT_EQ(problem, c.problem);
        // Must be an ASSERT, since the next check dereferences the error.
        ASSERT_TRUE(machine.setup_error().has_value()) << c.problem;
        EXPECT_EQ(*machine.setup_error(),
                  std::string("the virtual PC cannot be built: ") + c.problem);
    }
    // The table shows xt refusing a user port, so this pins that the refusal depends on one being
    // asked for.
    pc::MachineOptions none;
    none.profile = "xt";
    EXPECT_EQ(pc::user_port_problem(none), std::nullopt) << "no --user-port, nothing to check";
}

// Every profile with its default ports, and printer ports given on top, fits or collides in
// the plan exactly when the machine built from it does.
TEST(OptionValues, PortPlanAgreesWithTheBuiltMachine) {
    // No outcome is listed, because it may differ by profile; only agreement is tested. In the
    // fifth entry the second base, 37Ah, lies within the ports claimed from 378h.
    const std::optional<std::array<std::uint16_t, 4>> lpts[] = {
        std::nullopt,
        std::array<std::uint16_t, 4>{0x378, 0x278, 0x3bc, 0},
        std::array<std::uint16_t, 4>{0x60, 0, 0, 0},
        std::array<std::uint16_t, 4>{0x3f, 0, 0, 0},
        std::array<std::uint16_t, 4>{0x378, 0x37a, 0, 0},
        std::array<std::uint16_t, 4>{0x3fe, 0, 0, 0},
        std::array<std::uint16_t, 4>{0xfff8, 0, 0, 0}};
    for (const pc::MachineProfile& profile : pc::machine_profiles())
        for (const auto& lpt : lpts) {
            pc::MachineOptions o;
            o.profile = std::string(profile.name);
            o.lpt_bases = lpt;
            const auto conflict = pc::port_conflict(o);
            const pc::Machine machine(o);
            const auto built = machine.setup_error();
            EXPECT_EQ(conflict.has_value(), built.has_value()) << profile.name;
            // The check above lets the test go on after a disagreement, so both values must be
            // present before they are dereferenced.
            if (conflict && built) {
                EXPECT_EQ(*built, "the virtual PC cannot be built: " + *conflict);
            }
        }
}

}  // namespace
