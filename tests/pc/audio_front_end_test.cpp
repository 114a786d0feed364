// The front end's edges do not depend on how the samples arrive: the same tape in blocks of
// any size (a live input's 10 ms, the deck's blocks, odd sizes) gives the same edges. A copy
// made on the way goes on as the original does.
#include "pc/detail/audio_front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "pc/tape_signal.h"

namespace {

using pc::detail::AudioFrontEnd;

std::vector<std::uint64_t> edges_in_blocks(const std::vector<float>& samples, int rate,
                                           std::size_t block) {
    AudioFrontEnd fe;
    fe.reset(static_cast<std::uint32_t>(rate), 0);
    std::vector<std::uint64_t> edges;
    for (std::size_t i = 0; i < samples.size(); i += block) {
        const std::size_t n = std::min(block, samples.size() - i);
        fe.process({samples.data() + i, n}, edges);
    }
    fe.finish(edges, samples.size());
    return edges;
}

TEST(AudioFrontEnd, EdgesDoNotDependOnTheBlockSize) {
    for (const int rate : {8000, 44100}) {
        // Tone changes, a held level, and hiss at about 6 dB SNR.
        tape_signal::Signal sig = tape_signal::square_wave(
            rate, {{2400, 3000}, {1200, 40}, {2400, 80}, {1200, 400}, {2400, 3000}}, 0.4f, 0.0f,
            0.05, true);
        std::mt19937 random(7);
        std::normal_distribution<float> hiss(0.0f, 0.14f);
        for (float& v : sig.samples) v += hiss(random);
        const auto want = edges_in_blocks(sig.samples, rate, 16384);
        ASSERT_GT(want.size(), 6000u) << rate;
        for (const std::size_t block : {480u, 1000u, 4096u, 65536u})
            EXPECT_EQ(edges_in_blocks(sig.samples, rate, block), want)
                << rate << " Hz in blocks of " << block;
    }
}

TEST(AudioFrontEnd, ACopyGoesOnAsTheOriginalDoes) {
    for (const int rate : {8000, 44100}) {
        // A leader, then tones in turn as data has them.
        std::vector<tape_signal::Run> runs{{2400, 2000}};
        for (const tape_signal::Run& r : tape_signal::irregular_runs(300)) runs.push_back(r);
        tape_signal::Signal sig = tape_signal::square_wave(rate, runs, 0.4f);
        // Clicks, then a worn head's treble loss (four poles at 1600 Hz), then hiss: every
        // part has state to carry over, the treble equaliser's and the click test's included.
        for (std::size_t i = 5000; i < sig.samples.size(); i += 7919) sig.samples[i] = 1.0f;
        const auto a = static_cast<float>(1.0 - std::exp(-2.0 * 3.14159265 * 1600.0 / rate));
        float pole[4] = {};
        for (float& v : sig.samples) {
            float x = v;
            for (float& p : pole) x = p += a * (x - p);
            v = 2.0f * x;
        }
        std::mt19937 random(11);
        std::normal_distribution<float> hiss(0.0f, 0.05f);
        for (float& v : sig.samples) v += hiss(random);
        constexpr std::size_t k_block = 1000;
        const std::size_t blocks = sig.samples.size() / k_block;
        for (const std::size_t copied_after : {blocks / 10, blocks / 2, blocks * 4 / 5}) {
            AudioFrontEnd original;
            original.reset(static_cast<std::uint32_t>(rate), 0);
            // One copied into has decoded something else before.
            AudioFrontEnd assigned;
            assigned.reset(static_cast<std::uint32_t>(rate), 0);
            std::vector<std::uint64_t> want, got, other;
            const std::vector<float> noise(20 * k_block, 0.3f);
            assigned.process(noise, other);
            std::size_t i = 0;
            for (std::size_t b = 0; b < copied_after; ++b, i += k_block)
                original.process({sig.samples.data() + i, k_block}, want);
            AudioFrontEnd constructed(original);
            assigned = original;
            want.clear();
            std::vector<std::uint64_t> from_constructed;
            for (; i < sig.samples.size(); i += k_block) {
                const std::span<const float> block(sig.samples.data() + i,
                                                   std::min(k_block, sig.samples.size() - i));
                original.process(block, want);
                constructed.process(block, from_constructed);
                assigned.process(block, got);
            }
            original.finish(want, sig.samples.size());
            constructed.finish(from_constructed, sig.samples.size());
            assigned.finish(got, sig.samples.size());
            ASSERT_GT(want.size(), 500u) << rate;
            EXPECT_EQ(from_constructed, want) << rate << " Hz, copied after " << copied_after;
            EXPECT_EQ(got, want) << rate << " Hz, assigned after " << copied_after;
        }
    }
}

// The edges of `got` lie where those of `want` lie, within `samples` (a click held over
// moves a crossing by a fraction of one).
::testing::AssertionResult same_edges(const std::vector<std::uint64_t>& got,
                                      const std::vector<std::uint64_t>& want, int samples = 1) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " edges, not " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto d = static_cast<std::int64_t>(got[i] - want[i]);
        if (std::abs(d) > std::int64_t{samples} << 16)
            return ::testing::AssertionFailure() << "edge " << i << " moved by " << d;
    }
    return ::testing::AssertionSuccess();
}

// Clicks at full scale, of the sign opposite to the half-wave they sit in (1 to 3 samples),
// leave the edges as they were; a tone that grows louder at once is no click.
TEST(AudioFrontEnd, ClicksLeaveTheEdgesAsTheyWere) {
    const int rate = 48000;
    tape_signal::Signal sig = tape_signal::square_wave(
        rate, {{2400, 2000}, {1200, 40}, {2400, 80}, {1200, 400}, {2400, 2000}}, 0.4f, 0.0f, 0.05,
        true);
    const auto want = edges_in_blocks(sig.samples, rate, 4096);
    std::vector<float> clicked = sig.samples;
    for (std::size_t at = 3001, k = 0; at + 3 < clicked.size(); at += 4801, ++k) {
        const float v = clicked[at] > 0.0f ? -1.0f : 1.0f;
        for (std::size_t j = 0; j < 1 + k % 3; ++j) clicked[at + j] = v;
    }
    EXPECT_TRUE(same_edges(edges_in_blocks(clicked, rate, 4096), want));
    // From the middle of a tone on 12 dB louder: no half-wave is lost.
    std::vector<float> louder = sig.samples;
    for (std::size_t i = louder.size() - rate / 4; i < louder.size(); ++i) louder[i] *= 4.0f;
    EXPECT_TRUE(same_edges(edges_in_blocks(louder, rate, 4096), want));
}

// The same clicks after a recorder's low-pass (two poles at 3 kHz) are smooth bumps of some
// 250 us, lower than the signal's peaks: the half-waves still keep their edges, and a tape
// without clicks keeps its own exactly.
TEST(AudioFrontEnd, LowPassedClicksLeaveTheEdgesAsTheyWere) {
    const int rate = 48000;
    const tape_signal::Signal sig = tape_signal::square_wave(
        rate, {{2400, 2000}, {1200, 40}, {2400, 80}, {1200, 400}, {2400, 2000}}, 0.4f);
    // A biquad low-pass (Butterworth, 3 kHz).
    auto low_pass = [&](std::vector<float> x) {
        const double w = 2 * M_PI * 3000.0 / rate, alpha = std::sin(w) / std::sqrt(2.0);
        const double b0 = (1 - std::cos(w)) / 2 / (1 + alpha), b1 = 2 * b0,
                     a1 = -2 * std::cos(w) / (1 + alpha), a2 = (1 - alpha) / (1 + alpha);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& v : x) {
            const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = static_cast<float>(y);
        }
        return x;
    };
    const auto want = edges_in_blocks(low_pass(sig.samples), rate, 4096);
    std::vector<float> clicked = sig.samples;
    std::mt19937 random(3);
    for (std::size_t at = 3001; at + 3 < clicked.size(); at += 1500 + random() % 2000) {
        const float v = clicked[at] > 0.0f ? -1.0f : 1.0f;
        for (std::size_t j = 0; j < 3; ++j) clicked[at + j] = v;
    }
    // The signal that a bump hid is filled in, not known: its crossing may move a little.
    EXPECT_TRUE(same_edges(edges_in_blocks(low_pass(clicked), rate, 4096), want, 2));
}

// A level that falls fast inside the data (20 dB in 50 ms, a partial dropout) is no tone's
// end: every half-wave still gives its edge.
TEST(AudioFrontEnd, AFastLevelFallKeepsEveryHalfWave) {
    const int rate = 48000;
    tape_signal::Signal sig = tape_signal::square_wave(
        rate, {{2400, 2000}, {1200, 40}, {2400, 80}, {1200, 400}, {2400, 2000}}, 0.4f, 0.0f, 0.05,
        true);
    const auto want = edges_in_blocks(sig.samples, rate, 4096);
    std::vector<float> falling = sig.samples;
    const std::size_t from = falling.size() / 2, ramp = rate / 20;
    for (std::size_t i = from; i < falling.size(); ++i)
        falling[i] *= 1.0f - 0.9f * static_cast<float>(std::min(i - from, ramp)) / ramp;
    EXPECT_TRUE(same_edges(edges_in_blocks(falling, rate, 4096), want));
}

// A square-wave tape (the program's own writer) whose level control pumps 40 dB twice a
// second, or whose level falls 30 dB in 250 ms: every half-wave still gives its edge. The
// treble equaliser must not take the fall for a loss of treble: were it to lift the treble,
// the third harmonic of the 1200 Hz square wave would cross zero inside its half-waves.
TEST(AudioFrontEnd, ASquareWaveKeepsEveryHalfWaveAsItsLevelFalls) {
    const int rate = 48000;
    std::vector<tape_signal::Run> runs{{2400, 2000}};
    std::mt19937 bits(11);
    for (int k = 0; k < 6000; ++k)
        runs.push_back(bits() % 2 ? tape_signal::Run{2400, 4} : tape_signal::Run{1200, 2});
    runs.push_back({2400, 2000});
    const tape_signal::Signal sig = tape_signal::square_wave(rate, runs, 0.5f);
    const auto want = edges_in_blocks(sig.samples, rate, 4096);
    std::vector<float> pumped = sig.samples;
    for (std::size_t i = 0; i < pumped.size(); ++i)
        pumped[i] *= static_cast<float>(
            std::pow(10.0, -2.0 * (1 - std::cos(2 * M_PI * 2.0 * i / rate)) / 2));
    EXPECT_TRUE(same_edges(edges_in_blocks(pumped, rate, 4096), want)) << "pumping";
    std::vector<float> falling = sig.samples;
    const std::size_t from = falling.size() * 3 / 4, ramp = rate / 4;
    const float g = std::pow(10.0f, -1.5f);
    for (std::size_t i = from; i < falling.size(); ++i)
        falling[i] *= 1.0f + (g - 1.0f) * static_cast<float>(std::min(i - from, ramp)) / ramp;
    EXPECT_TRUE(same_edges(edges_in_blocks(falling, rate, 4096), want)) << "fall";
}

}  // namespace
