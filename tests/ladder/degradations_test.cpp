// The ladders' own degradations do what their rungs are called: the noise has the stated
// signal-to-noise ratio, wow and flutter swing the tone by the stated depth, dropouts fall by
// the stated depth for the stated time, and the MP3 encoder runs at the stated bit rate.
#include "tools/ladder/degradations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "support/scripted_pc.h"

namespace {

using ladder::Sound;

Sound tone(double hz, double seconds, double amplitude = 0.5, int rate = 48000) {
    Sound s;
    s.rate_hz = rate;
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < n; ++i)
        s.samples.push_back(static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
    return s;
}

// Times of the upward zero crossings, interpolated, in samples.
std::vector<double> upward_crossings(const Sound& s) {
    std::vector<double> out;
    for (std::size_t i = 1; i < s.samples.size(); ++i) {
        const double a = s.samples[i - 1], b = s.samples[i];
        if (a < 0 && b >= 0) out.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    return out;
}

TEST(Degradations, WhiteNoiseHasTheStatedRatio) {
    for (double snr : {20.0, 6.0, 0.0}) {
        const Sound clean = tone(2400, 2);
        Sound noisy = clean;
        ladder::add_white_noise(noisy, snr);
        // The peak limit may have scaled both: undo it with the signal's projection.
        double dot = 0, cc = 0;
        for (std::size_t i = 0; i < clean.samples.size(); ++i) {
            dot += double{noisy.samples[i]} * clean.samples[i];
            cc += double{clean.samples[i]} * clean.samples[i];
        }
        const double g = dot / cc;
        double noise = 0;
        for (std::size_t i = 0; i < clean.samples.size(); ++i) {
            const double d = noisy.samples[i] - g * clean.samples[i];
            noise += d * d;
        }
        EXPECT_NEAR(10 * std::log10(g * g * cc / noise), snr, 0.1);
        EXPECT_LE(ladder::peak(noisy), 0.99 + 1e-6);
    }
}

TEST(Degradations, WowAndFlutterSwingTheToneByTheirDepth) {
    struct Case {
        double depth, rate_hz;
    };
    for (const Case c : {Case{0.03, 1.0}, Case{0.02, 12.0}}) {
        Sound s = tone(1200, 3);
        ladder::add_speed_wobble(s, c.depth, c.rate_hz);
        const auto x = upward_crossings(s);
        double lo = 1e9, hi = 0;
        for (std::size_t i = 1; i < x.size(); ++i) {
            const double hz = 48000 / (x[i] - x[i - 1]);
            lo = std::min(lo, hz);
            hi = std::max(hi, hz);
        }
        EXPECT_NEAR(hi / 1200 - 1, c.depth, 0.002) << c.rate_hz;
        EXPECT_NEAR(1 - lo / 1200, c.depth, 0.002) << c.rate_hz;
        EXPECT_EQ(s.frames(), std::size_t{3 * 48000});
    }
}

TEST(Degradations, DropoutsFallByTheirDepthForTheirLength) {
    Sound s;
    s.rate_hz = 48000;
    s.samples.assign(3 * 48000, 0.5f);  // a steady level shows the gain directly
    ladder::add_dropouts(s, 0.010, 20);
    int low = 0, dropouts = 0;
    bool in = false;
    for (float x : s.samples) {
        const bool now = x < 0.5f * 0.1f + 1e-6f;
        low += now;
        dropouts += now && !in;
        in = now;
    }
    EXPECT_EQ(dropouts, 3);                    // at 0.37, 1.37 and 2.37 s
    EXPECT_NEAR(low / 3.0, 0.010 * 48000, 2);  // 10 ms at the floor each
    EXPECT_FLOAT_EQ(s.samples[size_t(0.372 * 48000)], 0.05f);
    EXPECT_FLOAT_EQ(s.samples[size_t(0.5 * 48000)], 0.5f);
}

TEST(Degradations, Mp3IsWrittenAtTheStatedBitRate) {
    testing_support::TempDir dir;
    const Sound s = tone(2400, 10);
    for (int kbps : {32, 64}) {
        const auto path = dir.file("t" + std::to_string(kbps) + ".mp3");
        ladder::write_sound(path, s, ladder::Encoding::mp3, kbps);
        const double measured = std::filesystem::file_size(path) * 8.0 / 10 / 1000;
        EXPECT_NEAR(measured, kbps, kbps * 0.05) << kbps;
        EXPECT_NEAR(ladder::read_sound(path).frames(), s.frames(), 4000u) << kbps;
    }
}

}  // namespace
