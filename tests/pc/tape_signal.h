// Tape images made in tests: square waves (or half sines) of 2400 and 1200 Hz with the exact
// time of every edge, written with libsndfile, and polling the deck's input bit to compare
// the edges it shows with the true ones.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "pc/tape_deck.h"

namespace tape_signal {

using pc::ChannelSelect;
using pc::k_osc_hz;
using pc::TapeDeck;
using pc::Ticks;

// A square-wave tape signal made of runs of whole half-waves, with the exact time of every
// edge (seconds from the start of the image).
struct Signal {
    std::vector<float> samples;
    std::vector<double> edges_s;
};

struct Run {
    double hz;
    int half_waves;
};

// With `sine`, each half-wave is a half sine instead of a flat level (as a recording
// made through a recorder's filters looks).
inline Signal square_wave(int rate_hz, const std::vector<Run>& runs, float amplitude = 0.5f,
                          float dc = 0.0f, double start_s = 0.0, bool sine = false) {
    Signal s;
    std::vector<double> bounds{start_s};
    for (const Run& r : runs)
        for (int i = 0; i < r.half_waves; ++i) bounds.push_back(bounds.back() + 0.5 / r.hz);
    const double end_s = bounds.back() + 0.01;  // a little silence after the last edge
    const auto n = static_cast<std::size_t>(end_s * rate_hz);
    s.samples.resize(n);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate_hz;
        while (k < bounds.size() && bounds[k] <= t) ++k;
        // Before the first boundary and after the last: the resting level (half-wave 0).
        const bool inside = k > 0 && k < bounds.size();
        const bool high = inside && (k % 2 == 1);
        float shape = 1.0f;
        if (sine)  // silence before and after the signal
            shape = inside ? static_cast<float>(std::sin(std::numbers::pi * (t - bounds[k - 1]) /
                                                         (bounds[k] - bounds[k - 1])))
                           : 0.0f;
        s.samples[i] = dc + (high ? amplitude : -amplitude) * shape;
    }
    s.edges_s.assign(bounds.begin(), bounds.end());
    return s;
}

inline void write_image(const std::string& path, int rate_hz, int format,
                        const std::vector<std::vector<float>>& channels) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::size_t frames = 0;
    for (const auto& c : channels) frames = std::max(frames, c.size());
    std::vector<float> inter(frames * channels.size(), 0.0f);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            inter[i * channels.size() + c] = i < channels[c].size() ? channels[c][i] : 0.0f;
    sf_writef_float(f, inter.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

inline std::vector<short> read_samples(const std::string& path, int* rate_hz = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    if (rate_hz) *rate_hz = info.samplerate;
    std::vector<short> out(static_cast<std::size_t>(info.frames));
    sf_readf_short(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

inline Ticks ticks_at(double seconds) { return static_cast<Ticks>(seconds * k_osc_hz); }

constexpr Ticks k_poll_step = 14;  // about 1 us, well below one sample

// Times (seconds) at which the input bit changed while polling from `from` to `to`.
struct Polled {
    std::vector<double> edges;
    double from_s, to_s;
};

inline Polled poll(TapeDeck& deck, Ticks from, Ticks to) {
    Polled p{{}, pc::seconds_from_ticks(from), pc::seconds_from_ticks(to)};
    bool bit = deck.input_bit(from);
    for (Ticks t = from; t < to; t += k_poll_step) {
        const bool b = deck.input_bit(t);
        if (b != bit) p.edges.push_back(pc::seconds_from_ticks(t));
        bit = b;
    }
    return p;
}

// The front end's band-pass moves an edge next to a tone change or a held level by up to
// this much (the receiver's margins are +123 / -85 us).
constexpr double k_band_limit_shift_s = 30e-6;

// Every measured edge lies within one sample (the test signal's edges lie on samples), the
// band-pass's shift and the polling step of a true edge, and hardly any true edge of the
// window is missed (the first one may fall on the comparator's resting state, and a tone
// starting after a held level shows from its second edge). `offset_s` is deck time minus
// tape time.
inline void expect_edges_match(const Polled& polled, const std::vector<double>& truth,
                               double offset_s, int rate_hz, const std::string& what) {
    const double tolerance =
        1.0 / rate_hz + k_band_limit_shift_s + pc::seconds_from_ticks(k_poll_step);
    const auto expected = std::count_if(truth.begin(), truth.end(), [&](double t) {
        return t + offset_s > polled.from_s + tolerance && t + offset_s < polled.to_s - tolerance;
    });
    ASSERT_GT(expected, 0) << what;
    ASSERT_GE(static_cast<long>(polled.edges.size()) + 2, expected) << what;
    for (double m : polled.edges) {
        const double t = m - offset_s;
        const auto it = std::lower_bound(truth.begin(), truth.end(), t);
        double best = 1e9;
        if (it != truth.end()) best = std::min(best, std::fabs(*it - t));
        if (it != truth.begin()) best = std::min(best, std::fabs(*(it - 1) - t));
        ASSERT_LE(best, tolerance) << what << ": edge at " << m << " s";
    }
}

// Runs of 2400 and 1200 Hz that never repeat within a few seconds, so that an edge found at
// the wrong place on the tape does not match by chance.
inline std::vector<Run> irregular_runs(int count) {
    std::vector<Run> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back({2400, 4 + 2 * (i * 7 % 13)});
        runs.push_back({1200, 2 + 2 * (i % 3)});
    }
    return runs;
}

// The first time at or after sample `n` of a 48 kHz recording.
inline Ticks tick_of_sample(std::uint64_t n) { return (n * k_osc_hz + 47'999) / 48'000; }

}  // namespace tape_signal
