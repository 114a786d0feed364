// The front end's edges do not depend on how the samples arrive: the same tape in blocks of
// any size (a live input's 10 ms, the deck's blocks, odd sizes) gives the same edges.
#include "pc/detail/audio_front_end.h"

#include <gtest/gtest.h>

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

}  // namespace
