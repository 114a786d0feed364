/*
 * Degrades a sound by rewriting its interleaved float samples, where channel c of frame f sits at
 * f * channels + c. The effects change the Sound they are given, while the functions that place a
 * mono signal in one channel build a new one. Levels in dB become amplitude factors through 10^(dB
 * / 20), the noise ratio a power factor through 10^(dB / 10). Effects can be chained, but order
 * matters, since levels are measured on the sound as earlier calls left it.
 */
#include "tools/ladder/degradations.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace ladder {

namespace {

constexpr double k_peak_limit = 0.99;

// A sound already under the limit keeps its level instead of being raised to it.
void limit_peak(Sound& s) {
    if (peak(s) > k_peak_limit) normalise_peak(s, k_peak_limit);
}

// The four-point cubic (Lagrange) through the samples around a fractional position of one
// channel; outside the sound the samples count as silence.
double cubic_at(const Sound& s, int channel, double position) {
    const auto frames = static_cast<std::int64_t>(s.frames());
    // floor, not a plain cast, keeps t in 0..1 before the start too: position -0.25 gives i = -1
    // and t = 0.75.
    const auto i = static_cast<std::int64_t>(std::floor(position));
    const double t = position - static_cast<double>(i);
    auto at = [&](std::int64_t k) -> double {
        if (k < 0 || k >= frames) return 0.0;
        return s.samples[static_cast<std::size_t>(k * s.channels + channel)];
    };
    const double ym = at(i - 1), y0 = at(i), y1 = at(i + 1), y2 = at(i + 2);
    // t = 0 gives y0 and t = 1 gives y1, so neighbouring intervals join without a jump. Halfway
    // the result is (9 * (y0 + y1) - ym - y2) / 16.
    return y0 + t * ((y1 - ym) / 2 + t * ((2 * ym - 5 * y0 + 4 * y1 - y2) / 2 +
                                          t * ((y2 - ym) / 2 + 1.5 * (y0 - y1))));
}

}  // namespace

void add_white_noise(Sound& s, double snr_db, std::uint32_t seed) {
    // The root turns power into a standard deviation: at 20 dB, sigma is a tenth of the signal's
    // RMS.
    const double sigma = std::sqrt(mean_square(s) / std::pow(10.0, snr_db / 10.0));
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (float& x : s.samples) x = static_cast<float>(x + noise(gen));
    limit_peak(s);
}

void add_hum(Sound& s, double level_db, double hz) {
    const double a = peak(s) * std::pow(10.0, level_db / 20.0);
    const double w = 2 * std::numbers::pi * hz / s.rate_hz;
    for (std::size_t f = 0; f < s.frames(); ++f) {
        const auto h = static_cast<float>(a * std::sin(w * static_cast<double>(f)));
        for (int c = 0; c < s.channels; ++c) s.samples[f * s.channels + c] += h;
    }
    limit_peak(s);
}

void add_dropouts(Sound& s, double length_s, double depth_db, double period_s, double first_s) {
    const double floor_gain = std::pow(10.0, -depth_db / 20.0);
    const double slope_s = 0.001;
    for (std::size_t f = 0; f < s.frames(); ++f) {
        const double t = static_cast<double>(f) / s.rate_hz;
        // Needed because fmod of a negative time is negative and would pass the first slope test
        // below. The fall starts 1 ms early, so the floor is reached exactly at first_s.
        if (t < first_s - slope_s) continue;
        // Time from the start of the nearest dropout's fall.
        const double u = std::fmod(t - first_s + slope_s, period_s);
        double depth = 0;  // 0 = full level, 1 = at the dropout's floor
        // With length_s = 0.01 the level falls until u = 1 ms, stays down until 11 ms and is back
        // at 12 ms. A period_s shorter than that cuts the rise off.
        if (u < slope_s)
            depth = 0.5 - 0.5 * std::cos(std::numbers::pi * u / slope_s);
        else if (u < slope_s + length_s)
            depth = 1;
        else if (u < 2 * slope_s + length_s)
            depth = 0.5 + 0.5 * std::cos(std::numbers::pi * (u - slope_s - length_s) / slope_s);
        if (depth == 0) continue;
        const auto g = static_cast<float>(1 - depth * (1 - floor_gain));
        for (int c = 0; c < s.channels; ++c) s.samples[f * s.channels + c] *= g;
    }
}

void add_level_step(Sound& s, double db, double ramp_s, double at) {
    const double g = std::pow(10.0, db / 20.0);
    const auto start = static_cast<double>(s.frames()) * at;
    // At least one sample, so a ramp_s of 0 gives a step and no division by zero.
    const double ramp = std::max(1.0, ramp_s * s.rate_hz);
    for (std::size_t f = 0; f < s.frames(); ++f) {
        const double u = std::clamp((static_cast<double>(f) - start) / ramp, 0.0, 1.0);
        const auto k = static_cast<float>(1 + (g - 1) * u);
        for (int c = 0; c < s.channels; ++c) s.samples[f * s.channels + c] *= k;
    }
}

void add_pumping(Sound& s, double low_db, double hz) {
    const double w = 2 * std::numbers::pi * hz / s.rate_hz;
    for (std::size_t f = 0; f < s.frames(); ++f) {
        // Starts at 0 dB and reaches low_db after half a cycle.
        const double g_db = low_db * 0.5 * (1 - std::cos(w * static_cast<double>(f)));
        const auto k = static_cast<float>(std::pow(10.0, g_db / 20.0));
        for (int c = 0; c < s.channels; ++c) s.samples[f * s.channels + c] *= k;
    }
}

void add_clicks(Sound& s, double per_second, double amplitude, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::exponential_distribution<double> gap(per_second);
    std::uniform_int_distribution<int> coin(0, 1), length(1, 3);
    const std::size_t frames = s.frames();
    for (std::size_t f = 0;;) {
        // The + 1 moves f on even when the gap truncates to 0.
        f += static_cast<std::size_t>(gap(gen) * s.rate_hz) + 1;
        // Leaves room for the longest click, and is the loop's only exit.
        if (f + 3 >= frames) return;
        const auto v = static_cast<float>(coin(gen) ? amplitude : -amplitude);
        const int n = length(gen);
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < s.channels; ++c) s.samples[(f + j) * s.channels + c] = v;
    }
}

void add_speed_wobble(Sound& s, double depth, double rate_hz) {
    // Speed 1 + depth sin(w t); the position read is its integral, in samples.
    const double w = 2 * std::numbers::pi * rate_hz / s.rate_hz;
    // rate_hz must not be 0. At depth 0.01, 5 Hz and 44100 samples per second, swing is about 14,
    // so reading runs up to 28 samples ahead.
    const double swing = depth / w;
    // cubic_at needs the unchanged neighbours, so the result goes into a copy.
    Sound out = s;
    for (std::size_t f = 0; f < s.frames(); ++f) {
        const auto n = static_cast<double>(f);
        const double position = n + swing * (1 - std::cos(w * n));
        for (int c = 0; c < s.channels; ++c)
            out.samples[f * s.channels + c] = static_cast<float>(cubic_at(s, c, position));
    }
    s = std::move(out);
}

void overdrive(Sound& s, double drive_db) {
    const double g = std::pow(10.0, drive_db / 20.0);
    for (float& x : s.samples) x = static_cast<float>(std::clamp(x * g, -1.0, 1.0));
}

Sound one_channel_of_stereo(const Sound& mono, bool right) {
    return one_channel_of(mono, 2, right ? 1 : 0);
}

Sound one_channel_of(const Sound& mono, int channels, int index) {
    Sound out;
    out.rate_hz = mono.rate_hz;
    out.channels = channels;
    // index must lie in 0 .. channels - 1, or samples land in another frame or past the end.
    const auto n = static_cast<std::size_t>(channels), at = static_cast<std::size_t>(index);
    out.samples.assign(mono.frames() * n, 0.0f);
    for (std::size_t f = 0; f < mono.frames(); ++f)
        out.samples[n * f + at] = mono.samples[f * mono.channels];
    return out;
}

void hard_limit(Sound& s, double amplitude) {
    const auto a = static_cast<float>(amplitude);
    for (float& x : s.samples) x = x > 0 ? a : x < 0 ? -a : 0.0f;
}

}  // namespace ladder
