// Whole sessions through the menus, as a user installs the program on each machine: the
// processing-speed measurement of adjustment item 2 and the interrupt dialogue of options key I.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scripted_pc.h"

namespace {

struct Session {
    std::unique_ptr<testing_support::ScriptedPc> pc;
    int exit_code = 0;
    std::string transcript;
};

Session run_session(const std::string& profile, std::vector<std::string> params,
                    std::optional<std::uint32_t> cpu_khz, const std::string& keys) {
    pc::MachineOptions o;
    o.profile = profile;
    o.cpu_khz = cpu_khz;
    o.params = std::move(params);
    o.key_script = keys;
    Session s;
    s.pc = std::make_unique<testing_support::ScriptedPc>(std::move(o));
    s.exit_code = s.pc->run();
    s.transcript = s.pc->transcript();
    return s;
}

std::size_t find(const std::string& t, const std::string& text, std::size_t from = 0) {
    return t.find(text, from);
}

constexpr auto k_none = std::string::npos;

const char* const k_tick_warning =
    "IBM-PC compatibele hardware, zoals de Philips YES computer.\r\n"
    "Indien u denkt te beschikken over een ongeschikte computer\r\n"
    "vervolg deze opdracht dan niet!\r\n";
const char* const k_tick_question = "Wilt u de opdracht vervolgen? Type j/N: ";
const char* const k_measuring = "Afregeling leesprogramma op verwerkingssnelheid.";
const char* const k_unsuitable =
    "De gelezen waarde voor de pulsbreedte is ongeschikt.\r\n"
    "Dit kan komen doordat uw machine te langzaam is, bijvoorbeeld\r\n"
    "een klokfrequentie van minder dan 4 MHz bezit, of veel te snel\r\n"
    "is, bijvoorbeeld een klokfrequentie van meer dan 9.5 MHz bezit.\r\n";

TEST(AcceptanceSessions, AdjustmentItemTwoOnEveryProfile) {
    // Start-up keys per machine (banner, its questions, installation), then options 3, item 2,
    // the answer to the tick method's question where there is one, Return after the value,
    // and out through both menus. The value must land where a 2400 Hz half-wave measures.
    struct Case {
        const char* profile;
        std::vector<std::string> params;
        std::optional<std::uint32_t> khz;
        const char* start;
        const char* answer;  // nullptr: the timer method, no question
        int low, high;       // the value shown; 0, 0: unsuitable (speed stays 22)
        bool measured;
    };
    const std::vector<Case> cases{
        {"xt", {"/INIT"}, std::nullopt, "\r\r", nullptr, 21, 23, true},
        {"xt", {"/INIT"}, 8000, "\r\r", nullptr, 36, 39, true},
        {"pc", {"/INIT"}, 3000, "\r\r\r", nullptr, 12, 14, true},
        {"advance", {"/INIT"}, 8000, "\r\r\r", nullptr, 36, 39, true},
        {"at", {"/INIT"}, 8000, "\r\r\r", nullptr, 28, 31, true},
        {"at", {"/INIT"}, 3000, "\r\r\r", nullptr, 0, 0, true},
        {"yes", {"/YES", "/INIT"}, 8000, "\r\r", "j\r", 37, 40, true},
        {"msdos", {"/MSDOS", "/INIT"}, 3000, "\r\r\r", "j\r", 12, 14, true},
        {"yes", {"/YES", "/INIT"}, std::nullopt, "\r\r", "n\r", 22, 22, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.profile) + " " + std::to_string(c.khz.value_or(0));
        const std::string keys = std::string(c.start) + "6\r3\r2\r" + (c.answer ? c.answer : "") +
                                 (c.measured ? "\r" : "") + "0\r0\r0\r";
        const Session s = run_session(c.profile, c.params, c.khz, keys);
        ASSERT_EQ(s.exit_code, 0) << label << "\n" << s.transcript;
        const std::string& t = s.transcript;
        const std::uint16_t speed = s.pc->program().record.speed_value;

        // The warning and its question come before the measurement, only for the tick method.
        const std::size_t warning = find(t, k_tick_warning);
        const std::size_t question = find(t, k_tick_question);
        const std::size_t heading = find(t, k_measuring);
        if (c.answer == nullptr) {
            EXPECT_EQ(warning, k_none) << label;
            EXPECT_EQ(question, k_none) << label;
        } else {
            ASSERT_NE(warning, k_none) << label;
            // Three beeps (BEL without IBM hardware), an empty line, then the question.
            EXPECT_NE(find(t, "vervolg deze opdracht dan niet!\r\n\a\a\a\r\nWilt u"), k_none)
                << label;
            EXPECT_LT(warning, question) << label;
        }
        if (!c.measured) {
            EXPECT_EQ(heading, k_none) << label;
            EXPECT_EQ(speed, 22) << label;
            continue;
        }
        ASSERT_NE(heading, k_none) << label << "\n" << t;
        if (question != k_none) {
            EXPECT_LT(question, heading) << label;
        }

        const std::string shown = "De verwerkingssnelheid is ";
        const std::size_t at = find(t, shown, heading);
        ASSERT_NE(at, k_none) << label;
        const int value = std::stoi(t.substr(at + shown.size()));
        if (c.low == 0) {
            // Too slow a machine: explained, nothing changes.
            EXPECT_NE(find(t, k_unsuitable, at), k_none) << label;
            EXPECT_EQ(speed, 22) << label;
        } else {
            EXPECT_GE(value, c.low) << label;
            EXPECT_LE(value, c.high) << label;
            EXPECT_EQ(speed, value) << label;
            EXPECT_EQ(find(t, k_unsuitable), k_none) << label;
            // An empty line, then the return prompt.
            EXPECT_NE(find(t, shown + std::to_string(value) + "\r\n\r\n", at), k_none) << label;
        }
    }
}

TEST(AcceptanceSessions, OptionsKeyIPerMode) {
    // Key I is hidden: the 8259 dialogue on IBM machines and in the universal MS-DOS mode, the
    // YES dialogue on the YES, a beep without "/INIT". Answering j to the first question and
    // to the final one stores the first active interrupt alone.
    struct Case {
        const char* profile;
        std::vector<std::string> params;
        const char* start;
        const char* answers;
        const char* heading;  // nullptr: only a beep
        std::uint16_t mask;   // imr_mask_transfer, or yes_irq_mask on the YES
    };
    const std::vector<Case> cases{
        {"xt", {"/INIT"}, "\r\r", "j\r\r\rj\r\r", "  Onderdruk de actieve interrupts.\r\n", 0x01},
        {"at", {"/INIT"}, "\r\r\r", "j\r\r\rj\r\r", "  Onderdruk de actieve interrupts.\r\n", 0x01},
        {"msdos",
         {"/MSDOS", "/INIT"},
         "\r\r\r",
         "j\r\r\rj\r\r",
         "  Onderdruk de actieve interrupts.\r\n",
         0x01},
        {"yes",
         {"/YES", "/INIT"},
         "\r\r",
         "j\r\r\rj\r\r",
         "  Onderdruk de actieve interrupts (YES version).\r\n",
         0x01},
        {"xt", {}, "\r\r", "", nullptr, 0x99},
    };
    for (const Case& c : cases) {
        const std::string keys = std::string(c.start) + "6\rI\r" + c.answers + "0\r0\r";
        const Session s = run_session(c.profile, c.params, std::nullopt, keys);
        ASSERT_EQ(s.exit_code, 0) << c.profile << "\n" << s.transcript;
        const std::string& t = s.transcript;
        const auto& r = s.pc->program().record;
        const bool yes = std::string(c.profile) == "yes";
        EXPECT_EQ(yes ? r.yes_irq_mask : r.imr_mask_transfer, c.mask) << c.profile;
        if (c.heading == nullptr) {
            EXPECT_EQ(find(t, "Onderdruk de actieve interrupts"), k_none);
            EXPECT_NE(find(t, "instructie in:  \bI\r\n\r\n\r\n\a"), k_none) << t;
            continue;
        }
        const std::size_t heading = find(t, c.heading);
        ASSERT_NE(heading, k_none) << c.profile << "\n" << t;
        // The survey, the first question answered, the old and the new value, the question.
        const std::size_t survey = find(t, "De volgende interrupts zijn actief: \r\n", heading);
        const std::size_t first = find(t,
                                       yes ? "INT 40 is actief, onderdrukken? j/N : "
                                           : "INT 8 is actief, onderdrukken? j/N : ",
                                       heading);
        const std::size_t old_value = find(t, "De oorspronkelijke waarde was : ", heading);
        const std::size_t new_value =
            find(t,
                 "De nieuwe waarde zal worden   : 01\r\nMoet de waarde worden gewijzigd? "
                 "Type j/N : ",
                 heading);
        EXPECT_LT(heading, survey) << c.profile;
        EXPECT_LT(survey, first) << c.profile;
        EXPECT_LT(first, old_value) << c.profile;
        EXPECT_LT(old_value, new_value) << c.profile;
        ASSERT_NE(new_value, k_none) << c.profile << "\n" << t;
        if (!yes) {
            EXPECT_NE(find(t, "INT 9 is actief\r\n", heading), k_none) << c.profile;
        }
    }
}

}  // namespace
