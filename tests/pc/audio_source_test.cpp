// Images of 8- and 16-bit PCM are read as integers and converted by the deck itself: every
// sample must equal what libsndfile's float read gives, on every channel setting, across
// the large reads, after a seek and up to where a cut-off image ends.
#include "pc/detail/audio_source.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pc/detail/audio_device.h"
#include "support/scripted_pc.h"

namespace {

using pc::ChannelSelect;
using pc::detail::AudioSource;

// Frames of random samples, the extremes among them, in the given format; returns the path.
std::string make_image(const std::string& path, int format, int channels, std::size_t frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    std::mt19937 random(3);
    std::vector<short> samples(frames * static_cast<std::size_t>(channels));
    for (auto& s : samples) s = static_cast<short>(random());
    samples[0] = -32768;
    samples[1] = 32767;
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
    return path;
}

// What the float read of libsndfile makes of the selected channel.
std::vector<float> float_read(const std::string& path, ChannelSelect channel) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
    all.resize(
        static_cast<std::size_t>(sf_readf_float(f, all.data(), info.frames) * info.channels));
    sf_close(f);
    const auto stride = static_cast<std::size_t>(info.channels);
    std::vector<float> mono;
    for (std::size_t i = 0; i + stride <= all.size(); i += stride) {
        if (stride == 1 || channel == ChannelSelect::left)
            mono.push_back(all[i]);
        else if (channel == ChannelSelect::right)
            mono.push_back(all[i + 1]);
        else
            mono.push_back(0.5f * (all[i] + all[i + 1]));
    }
    return mono;
}

std::vector<float> deck_read(AudioSource& source,
                             std::size_t block_frames = AudioSource::k_block_frames) {
    std::vector<float> out;
    for (auto block = source.read_block(); !block.empty(); block = source.read_block()) {
        EXPECT_LE(block.size(), block_frames);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(AudioSource, IntegerPcmReadsAsLibsndfilesFloats) {
    testing_support::TempDir dir;
    struct Case {
        const char* name;
        int format;
        int channels;
    } const cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2},
        {"c.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2},
        {"d.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2},
        {"e.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_U8, 1},
    };
    // More than one large read, and a last block that is not full.
    const std::size_t frames = 3 * 16 * AudioSource::k_block_frames + 1234;
    for (const Case& c : cases) {
        const std::string path = make_image(dir.file(c.name), c.format, c.channels, frames);
        for (const ChannelSelect channel :
             {ChannelSelect::left, ChannelSelect::right, ChannelSelect::mix}) {
            // Also in small blocks, as the workers that decode segments read.
            for (const std::size_t block : {AudioSource::k_block_frames, std::size_t{1000}}) {
                SCOPED_TRACE(std::string(c.name) + " channel " + std::to_string(int(channel)) +
                             ", blocks of " + std::to_string(block));
                const std::vector<float> expected = float_read(path, channel);
                AudioSource source;
                ASSERT_EQ(source.open(path, channel), std::nullopt);
                source.set_block_frames(block);
                ASSERT_TRUE(deck_read(source, block) == expected);
                const std::uint64_t at = 70'001;
                source.seek(at);
                const std::vector<float> rest = deck_read(source, block);
                ASSERT_TRUE(
                    std::equal(rest.begin(), rest.end(), expected.begin() + at, expected.end()));
                EXPECT_EQ(rest.size(), frames - at);
                EXPECT_FALSE(source.cut_short());
            }
        }
    }
}

// An image cut off while it plays (its header still promising more) ends where the data
// ends, only when the head gets there.
TEST(AudioSource, AnIntegerImageCutOffWhilePlayingEndsWhereItsDataEnds) {
    testing_support::TempDir dir;
    const std::size_t frames = 40 * AudioSource::k_block_frames;
    const std::string path =
        make_image(dir.file("cut.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, frames);
    const std::vector<float> expected = float_read(path, ChannelSelect::left);
    AudioSource source;
    ASSERT_EQ(source.open(path, ChannelSelect::left), std::nullopt);
    const std::uint64_t kept = 20 * AudioSource::k_block_frames + 777;
    std::filesystem::resize_file(path, 44 + 2 * kept);
    std::vector<float> got;
    for (auto block = source.read_block(); !block.empty(); block = source.read_block()) {
        got.insert(got.end(), block.begin(), block.end());
        if (got.size() < kept) {
            EXPECT_EQ(source.length_frames(), frames);
        }
    }
    EXPECT_TRUE(source.cut_short());
    EXPECT_EQ(source.length_frames(), kept);
    ASSERT_EQ(got.size(), kept);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
}

// More readers of an image already played, opened on several threads at once, each read
// exactly what the first reads from where they are wound; one whose file has gone is refused.
TEST(AudioSource, ReadersOpenedAgainAtOnceReadAsTheFirst) {
    testing_support::TempDir dir;
    const std::size_t frames = 6 * AudioSource::k_block_frames + 99;
    const std::string path =
        make_image(dir.file("again.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, frames);
    const std::vector<float> expected = float_read(path, ChannelSelect::left);
    AudioSource first;
    ASSERT_EQ(first.open(path, ChannelSelect::left), std::nullopt);
    std::mutex library_lock;
    constexpr int k_readers = 4;
    std::vector<std::vector<float>> got(k_readers);
    std::vector<std::optional<std::string>> refused(k_readers);
    std::vector<std::thread> readers;
    for (int r = 0; r < k_readers; ++r)
        readers.emplace_back([&, r] {
            AudioSource again;
            again.set_block_frames(4096);
            refused[r] = again.open_again(path, ChannelSelect::left, library_lock);
            if (refused[r]) return;
            again.seek(static_cast<std::uint64_t>(r) * 30'001);
            got[r] = deck_read(again, 4096);
        });
    for (std::thread& t : readers) t.join();
    for (int r = 0; r < k_readers; ++r) {
        ASSERT_EQ(refused[r], std::nullopt) << r;
        EXPECT_TRUE(std::equal(got[r].begin(), got[r].end(), expected.begin() + r * 30'001,
                               expected.end()))
            << r;
        EXPECT_EQ(got[r].size(), frames - static_cast<std::size_t>(r) * 30'001) << r;
    }
    std::filesystem::remove(path);
    AudioSource gone;
    const auto refusal = gone.open_again(path, ChannelSelect::left, library_lock);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find("cannot be played"), std::string::npos) << *refusal;
    EXPECT_FALSE(gone.is_open());
}

// A damaged Ogg stream (found by fuzzing) that does not say its length and no longer winds
// back to its start once a block of it has been read: it is opened again, and plays the same
// each time. Where it cannot be opened again either (its file gone), the tape ends where it
// was wound to, its length now known: a tape that never ended kept a read waiting for ever.
TEST(AudioSource, AStreamThatNoLongerWindsBackIsOpenedAgain) {
    testing_support::TempDir dir;
    const std::string path = dir.file("unwindable.ogg");
    std::filesystem::copy_file(TOONWERK_SOURCE_DIR "/tests/pc/images/unwindable.ogg", path);
    std::vector<float> expected;
    {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(info.frames, SF_COUNT_MAX);
        std::vector<float> block(4096);
        for (sf_count_t got; (got = sf_readf_float(f, block.data(), 4096)) > 0;)
            expected.insert(expected.end(), block.begin(), block.begin() + got);
        sf_close(f);
    }
    ASSERT_GT(expected.size(), AudioSource::k_block_frames);
    AudioSource source;
    ASSERT_EQ(source.open(path, ChannelSelect::left), std::nullopt);  // it winds back once
    EXPECT_EQ(source.length_frames(), AudioSource::k_unknown_length);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(deck_read(source) == expected) << "pass " << pass;
        EXPECT_EQ(source.length_frames(), expected.size());
        source.seek(0);
    }
    AudioSource orphan;
    ASSERT_EQ(orphan.open(path, ChannelSelect::left), std::nullopt);
    std::filesystem::remove(path);
    EXPECT_FALSE(orphan.read_block().empty());
    orphan.seek(0);
    EXPECT_TRUE(orphan.read_block().empty());
    EXPECT_EQ(orphan.length_frames(), 0u);
}

}  // namespace
