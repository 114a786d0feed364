// The treble equaliser lifts the treble of a tape that has lost it, and only of such a tape:
// a level that changes (a level control pumping, hiss before the leader) is no loss of treble.
#include "pc/detail/front_end/treble_equaliser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using pc::detail::front_end::TrebleEqualiser;

constexpr int k_rate = 12000;  // the front end's rate for a 48 kHz tape

// A recording as it reaches the equaliser: `hiss_s` of hiss alone, a leader, random bits (a 1 is
// two 2400 Hz periods, a 0 one 1200 Hz period, as sines) and a trailer. The 2400 Hz periods
// have `short_level` of the 1200 Hz ones' amplitude (a recorder that lost treble), and the
// whole is scaled by `level(t)`.
struct Tape {
    std::vector<float> samples;
    std::size_t leader_from = 0, data_from = 0, data_to = 0;  // samples
};

template <class Level>
Tape recording(double hiss_s, float short_level, Level level) {
    Tape tape;
    std::mt19937 random(5);
    // Hiss as a 16-bit file's dither leaves it: a sample of one step here and there.
    auto hiss = [](std::mt19937& r) {
        const auto v = r() % 16;
        return v == 0 ? 3e-5f : v == 1 ? -3e-5f : 0.0f;
    };
    double phase = 0.0;
    auto period = [&](double hz, float amplitude) {
        const int n = static_cast<int>(std::lround(k_rate / hz));
        for (int i = 0; i < n; ++i) {
            phase += 2 * std::numbers::pi * hz / k_rate;
            const double t = static_cast<double>(tape.samples.size()) / k_rate;
            tape.samples.push_back(level(t) * amplitude * static_cast<float>(std::sin(phase)));
        }
    };
    for (int i = 0; i < hiss_s * k_rate; ++i) tape.samples.push_back(hiss(random));
    tape.leader_from = tape.samples.size();
    for (int i = 0; i < 2400; ++i) period(2400, short_level);
    tape.data_from = tape.samples.size();
    for (int bit = 0; bit < 2000; ++bit) {
        if (random() % 2) {
            period(2400, short_level);
            period(2400, short_level);
        } else {
            period(1200, 0.5f);
        }
    }
    tape.data_to = tape.samples.size();
    for (int i = 0; i < 1200; ++i) period(2400, short_level);
    return tape;
}

// The gain with which each output block from `from` to the end of the data left the
// equaliser, in order.
std::vector<float> gains(const Tape& tape, std::size_t from) {
    TrebleEqualiser eq;
    eq.design(k_rate);
    std::vector<float> y, gains;
    for (std::size_t i = 0; i < tape.samples.size(); i += TrebleEqualiser::k_block) {
        const std::size_t n = std::min(TrebleEqualiser::k_block, tape.samples.size() - i);
        const std::size_t before = y.size();
        eq.push({tape.samples.data() + i, n}, y);
        if (y.size() > before && y.size() > from && before < tape.data_to)
            gains.push_back(eq.gain());
    }
    return gains;
}

TEST(TrebleEqualiser, LeavesATapeWithoutTrebleLossAsItIs) {
    struct Case {
        const char* name;
        double hiss_s;
        float (*level)(double t);
    };
    const Case cases[] = {
        {"steady", 0.0, [](double) { return 1.0f; }},
        {"hiss before the leader", 0.5, [](double) { return 1.0f; }},
        {"pumping 40 dB at 2 Hz", 0.0,
         [](double t) {
             return static_cast<float>(std::pow(10.0, -(1 - std::cos(4 * std::numbers::pi * t))));
         }},
        {"falling 30 dB in 250 ms", 0.0,
         [](double t) {
             return static_cast<float>(std::pow(10.0, -1.5 * std::clamp((t - 1.5) / 0.25, 0.0, 1.0)));
         }},
    };
    for (const Case& c : cases) {
        const Tape tape = recording(c.hiss_s, 0.5f, c.level);
        const auto g = gains(tape, tape.leader_from);
        ASSERT_FALSE(g.empty()) << c.name;
        EXPECT_EQ(*std::max_element(g.begin(), g.end()), 0.0f) << c.name;
    }
}

// The 2400 Hz periods at a third of the 1200 Hz ones: from the first bytes on to the last
// before the trailer the treble is lifted, steady or pumping.
TEST(TrebleEqualiser, LiftsTheTrebleOfATapeThatLostIt) {
    for (const bool pumping : {false, true}) {
        const Tape tape = recording(0.5, 0.5f / 3, [&](double t) {
            return pumping ? static_cast<float>(
                                 std::pow(10.0, -(1 - std::cos(4 * std::numbers::pi * t))))
                           : 1.0f;
        });
        const auto g = gains(tape, tape.data_from);
        ASSERT_GT(g.size(), 2u);
        // The first block of the data may hold the start of the leader's last block.
        for (std::size_t i = 1; i < g.size(); ++i)
            EXPECT_GT(g[i], 0.5f) << (pumping ? "pumping" : "steady") << ", block " << i;
    }
}

}  // namespace
