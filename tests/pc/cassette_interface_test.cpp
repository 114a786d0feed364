/*
 * Checks both directions of a cassette interface attached to a tape deck. For reading, a generated
 * square wave is inserted in a deck, and the status lines must follow the deck's own input bit on
 * both variants. For writing, bytes sent through data_out set the recorded level, and the finished
 * WAV is read back with libsndfile and compared sample by sample.
 */
#include "pc/cassette_interface.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

#include "support/scripted_pc.h"

namespace {

using pc::CassetteInterface;
using pc::k_osc_hz;
using pc::TapeDeck;
using pc::Ticks;

// 0.3 s of a 1200 Hz square wave at 48 kHz.
std::string write_tone(const testing_support::TempDir& dir) {
    const std::string path = dir.file("tone.wav");
    std::vector<short> samples(14400);
    // Dividing by 20 makes half-waves of 20 samples, so a wave takes 40, which is 48000 / 1200:
    // samples 0 to 19 are -16000, 20 to 39 are 16000.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 20) % 2 ? 16000 : -16000;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    return path;
}

TEST(CassetteInterface, ComparatorDrivesTheVariantsStatusBit) {
    testing_support::TempDir dir;
    const std::string path = write_tone(dir);
    struct Case {
        CassetteInterface::Variant variant;
        std::uint8_t low, high;
    };
    // The two values of a row differ in one bit, 0x10 for standard and 0x80 for alternative;
    // comparing the whole byte pins the other lines too.
    const Case cases[] = {{CassetteInterface::Variant::standard, 0x6f, 0x7f},
                          {CassetteInterface::Variant::alternative, 0x7f, 0xff}};
    for (const Case& c : cases) {
        TapeDeck deck;
        ASSERT_EQ(deck.insert(path, pc::ChannelSelect::left), std::nullopt);
        CassetteInterface interface(deck, c.variant);
        // Every 0.1 ms through the tone: the status lines show the comparator's output.
        int lows = 0, highs = 0;
        for (Ticks t = k_osc_hz / 20; t < k_osc_hz / 4; t += k_osc_hz / 10'000) {
            const bool bit = deck.input_bit(t);
            (bit ? highs : lows)++;
            ASSERT_EQ(interface.status_lines(t), bit ? c.high : c.low) << t;
        }
        // Some 2000 readings, about four to a half-wave, split near 1000 each when the bit follows
        // the tone; one stuck at either level fails here.
        EXPECT_GT(lows, 500);
        EXPECT_GT(highs, 500);
    }
}

TEST(CassetteInterface, DataLinesD0ToD3DriveTheRecording) {
    testing_support::TempDir dir;
    const std::string path = dir.file("out.wav");
    {
        TapeDeck deck;
        ASSERT_EQ(deck.set_recording(path), std::nullopt);
        CassetteInterface interface(deck, CassetteInterface::Variant::standard);
        // One sample at 48 kHz is 298.3 ticks; the writes come 10 samples apart.
        const Ticks half = 2983;
        const std::uint8_t writes[] = {0x0f, 0x01, 0x00, 0xf0, 0x08, 0x00};
        // high, still high, low, still low (D4-D7 do not count), high, low
        for (std::size_t i = 0; i < std::size(writes); ++i)
            interface.data_out(writes[i], 1000 + i * half);
        // The last write comes at 5 * half, so finishing at 7 * half holds its low level for 20
        // samples.
        deck.finish(1000 + 7 * half);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> got(static_cast<std::size_t>(info.frames));
    sf_readf_short(f, got.data(), info.frames);
    sf_close(f);
    std::vector<short> expected;
    expected.insert(expected.end(), 20, 16384);   // 0x0f .. 0x00
    expected.insert(expected.end(), 20, -16384);  // 0x00 .. 0x08
    expected.insert(expected.end(), 10, 16384);   // 0x08 .. 0x00
    expected.insert(expected.end(), 20, -16384);  // the last level until finish
    EXPECT_EQ(got, expected);
}

}  // namespace
