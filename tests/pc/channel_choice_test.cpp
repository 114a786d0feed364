// The automatic channel choice on stereo recordings made here: which track it plays, stretch by
// stretch, when the tones lie on one track, on both, move across, or share the image with
// noise or another recording.
#include "pc/detail/channel_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pc/tape_signal.h"

namespace {

using pc::ChannelSelect;
using pc::detail::ChannelChoice;
using pc::detail::Track;

constexpr int k_rate_hz = 44100;
constexpr std::size_t k_block = 4096;  // the deck's blocks

std::vector<float> tones(double seconds, float amplitude, int variant = 0) {
    std::vector<tape_signal::Run> runs;
    for (int i = 0; runs.size() < static_cast<std::size_t>(seconds * 3000 / 6); ++i) {
        runs.push_back({2400, 4 + 2 * ((i + variant) * 7 % 13)});
        runs.push_back({1200, 2 + 2 * ((i + variant) % 3)});
    }
    auto s = tape_signal::square_wave(k_rate_hz, runs, amplitude, 0.0f, 0.0, true).samples;
    s.resize(static_cast<std::size_t>(seconds * k_rate_hz));
    return s;
}

std::vector<float> noise(double seconds, float sigma) {
    std::mt19937 gen(7);
    std::normal_distribution<float> dist(0.0f, sigma);
    std::vector<float> s(static_cast<std::size_t>(seconds * k_rate_hz));
    for (float& x : s) x = dist(gen);
    return s;
}

std::vector<float> scaled(std::vector<float> s, float gain) {
    for (float& x : s) x *= gain;
    return s;
}

std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * k_rate_hz), 0.0f);
}

std::vector<float> then(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Track k_left{0, -1}, k_right{1, -1}, k_mix{0, 1};

// What the choice plays of the image, read in blocks of `block` frames.
std::vector<float> played(const std::vector<float>& left, const std::vector<float>& right,
                          std::size_t block) {
    ChannelChoice choice;
    choice.reset(k_rate_hz, ChannelSelect::automatic);
    std::vector<float> inter(left.size() * 2), out(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        inter[2 * i] = left[i];
        inter[2 * i + 1] = right[i];
    }
    for (std::size_t first = 0; first < left.size(); first += block)
        choice.pick(inter.data() + 2 * first, 2, std::min(block, left.size() - first),
                    out.data() + first);
    return out;
}

// The track chosen for every block of the image.
std::vector<Track> tracks_of(const std::vector<float>& left, const std::vector<float>& right) {
    ChannelChoice choice;
    choice.reset(k_rate_hz, ChannelSelect::automatic);
    std::vector<float> inter(k_block * 2), out(k_block);
    std::vector<Track> tracks;
    for (std::size_t first = 0; first + k_block <= left.size(); first += k_block) {
        for (std::size_t i = 0; i < k_block; ++i) {
            inter[2 * i] = left[first + i];
            inter[2 * i + 1] = right[first + i];
        }
        choice.pick(inter.data(), 2, k_block, out.data());
        tracks.push_back(choice.track());
    }
    return tracks;
}

std::string spelled(const std::vector<Track>& tracks) {
    std::string s;
    for (const Track t : tracks)
        s += t == k_left ? 'L' : t == k_right ? 'R' : t == k_mix ? 'M' : t.mixed() ? 'm' : '?';
    return s;
}

TEST(ChannelChoice, PlaysTheTrackThatCarriesTheTones) {
    struct Case {
        const char* name;
        std::vector<float> left, right;
        Track expected;  // in every block
    };
    const double len = 2.0;
    const Case cases[] = {
        {"right only", silence(len), tones(len, 0.4f), k_right},
        {"left only", tones(len, 0.4f), silence(len), k_left},
        {"quiet right only (-85 dBFS)", silence(len), tones(len, 5.6e-5f), k_right},
        {"both in phase", tones(len, 0.4f), tones(len, 0.3f), k_mix},
        {"left tones, right hiss as loud", tones(len, 0.3f), noise(len, 0.3f), k_left},
        {"right tones, left loud hiss", noise(len, 0.6f), tones(len, 0.3f), k_right},
        {"inverted copy: the stronger, not the mix", tones(len, 0.4f), tones(len, -0.35f),
         k_left},
    };
    for (const Case& c : cases) {
        const auto tracks = tracks_of(c.left, c.right);
        EXPECT_EQ(spelled(tracks), spelled(std::vector<Track>(tracks.size(), c.expected)))
            << c.name;
    }
    // Two recordings as loud as each other: the choice does not flap between them.
    const auto tracks = tracks_of(tones(4 * len, 0.4f), tones(4 * len, 0.4f, 5));
    EXPECT_EQ(spelled(tracks), spelled(std::vector<Track>(tracks.size(), tracks[0])));
}

TEST(ChannelChoice, FollowsTheTonesFromOneTrackToTheOther) {
    struct Section {
        std::vector<float> left, right;
        Track expected;
    };
    const double len = 1.5;
    const Section sections[] = {
        {tones(len, 0.4f), silence(len), k_left},
        {silence(0.5), silence(0.5), k_left},  // a pause keeps the choice
        {silence(len), tones(len, 0.3f, 2), k_right},
        {scaled(tones(len, 0.4f, 3), 0.9f), tones(len, 0.4f, 3), k_mix},
        // Hiss on the right takes no part, though the left is quieter in total.
        {tones(len, 0.2f, 4), noise(len, 0.3f), k_left},
    };
    std::vector<float> left, right;
    std::vector<std::size_t> starts;
    for (const Section& s : sections) {
        starts.push_back(left.size());
        left = then(left, s.left);
        right = then(right, s.right);
    }
    starts.push_back(left.size());
    const auto tracks = tracks_of(left, right);
    const std::string got = spelled(tracks);
    // Every block that lies within a section, after its first one, plays that section's track.
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        for (std::size_t b = 0; b < tracks.size(); ++b) {
            const std::size_t first = b * k_block;
            if (first >= starts[k] + k_block && first + k_block <= starts[k + 1]) {
                EXPECT_EQ(tracks[b], sections[k].expected) << "block " << b << ": " << got;
            }
        }
    }
    // The same whatever the blocks the frames come in (a live input's are 10 ms).
    const auto in_deck_blocks = played(left, right, k_block);
    for (const std::size_t block : {480u, 1000u, 16384u})
        EXPECT_EQ(played(left, right, block), in_deck_blocks) << block;
}

TEST(ChannelChoice, FixedChoicesAndDamagedSamples) {
    ChannelChoice choice;
    const float in[] = {0.5f, -0.25f, NAN, 1.0f, 0.25f, 0.75f};
    float out[3];
    const struct {
        ChannelSelect mode;
        float first, last;
    } cases[] = {{ChannelSelect::left, 0.5f, 0.25f},
                 {ChannelSelect::right, -0.25f, 0.75f},
                 {ChannelSelect::mix, 0.125f, 0.5f}};
    for (const auto& c : cases) {
        choice.reset(k_rate_hz, c.mode);
        choice.pick(in, 2, 3, out);
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[2], c.last);
    }
    // A NaN in the automatic measurement is forgotten: the choice goes on with what follows.
    choice.reset(k_rate_hz, ChannelSelect::automatic);
    choice.pick(in, 2, 3, out);
    const auto right = tones(0.5, 0.4f);
    std::vector<float> inter(right.size() * 2, 0.0f), mono(right.size());
    for (std::size_t i = 0; i < right.size(); ++i) inter[2 * i + 1] = right[i];
    choice.pick(inter.data(), 2, right.size(), mono.data());
    EXPECT_EQ(choice.track(), k_right);
}

// Tape images of more tracks (a multitrack digitiser's): the choice looks at every one.
TEST(ChannelChoice, FindsTheSignalOnAnyOfEightTracks) {
    constexpr std::size_t k_tracks = 8;
    const auto signal = tones(1.0, 0.4f), hiss = noise(1.0, 0.05f);
    struct Case {
        std::vector<int> carrying;  // the tracks with the tones (the others hiss)
        Track expected;
    };
    const Case cases[] = {{{7}, Track{7, -1}}, {{2}, Track{2, -1}}, {{4, 5}, Track{4, 5}}};
    for (const Case& c : cases) {
        std::vector<float> inter(signal.size() * k_tracks), mono(signal.size());
        for (std::size_t i = 0; i < signal.size(); ++i)
            for (std::size_t t = 0; t < k_tracks; ++t) inter[i * k_tracks + t] = hiss[i];
        for (const int t : c.carrying)
            for (std::size_t i = 0; i < signal.size(); ++i)
                inter[i * k_tracks + static_cast<std::size_t>(t)] = signal[i];
        ChannelChoice choice;
        choice.reset(k_rate_hz, ChannelSelect::automatic);
        choice.pick(inter.data(), k_tracks, signal.size(), mono.data());
        EXPECT_EQ(choice.track(), c.expected) << c.carrying[0];
        EXPECT_EQ(mono.back(), signal.back()) << c.carrying[0];
    }
}

}  // namespace
