// Recording on the tape deck: whole samples per level run, held levels, formats, failures.
#include <gtest/gtest.h>

#include "pc/detail/audio_recorder.h"
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/tape_deck.h"
#include "pc/tape_signal.h"
#include "support/scripted_pc.h"

namespace {

using namespace tape_signal;
using pc::ChannelSelect;
using pc::k_osc_hz;
using pc::TapeDeck;
using pc::Ticks;

class TapeRecording : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir_.file(name); }
    testing_support::TempDir dir_;
};

TEST_F(TapeRecording, RecordsWholeSamplesPerHalfWaveAndSilenceForHeldLevels) {
    const std::string path = file("out.wav");
    const Ticks t0 = ticks_at(3.0) + 123;  // nothing is written before the first edge
    // Half-waves in samples: 2400 Hz = 10, 1200 Hz = 20; then a level held 100 ms. The tone
    // goes on for 6 ms after the 1200 Hz half-waves: the front end drops a tone's last
    // half-waves unless they are short ones.
    std::vector<std::uint64_t> runs{10, 10, 10, 10, 10, 10, 10, 10, 20, 20, 10, 10};
    runs.insert(runs.end(), 30, 10);
    runs.insert(runs.end(), {4800, 20, 10});
    std::vector<short> expected;
    {
        TapeDeck deck;
        ASSERT_EQ(deck.set_recording(path), std::nullopt);
        EXPECT_TRUE(deck.recording());
        std::uint64_t at = 0;
        bool high = true;
        // Edges at times that are not whole samples: the remainder is carried.
        const Ticks start_tick = tick_of_sample(0);
        deck.record_level(t0, high);
        for (std::uint64_t r : runs) {
            at += r;
            const Ticks when = t0 + tick_of_sample(at) - start_tick;
            const std::uint64_t held = std::min<std::uint64_t>(r, pc::detail::AudioRecorder::k_hold_samples);
            expected.insert(expected.end(), held, high ? 16384 : -16384);
            expected.insert(expected.end(), r - held, 0);
            high = !high;
            deck.record_level(when, high);
            deck.record_level(when + 5, high);  // no change: nothing happens
        }
        // The last level, for at most the hold time.
        expected.insert(expected.end(), pc::detail::AudioRecorder::k_hold_samples, high ? 16384 : -16384);
        // The destructor finishes the file.
    }
    int rate = 0;
    const auto got = read_samples(path, &rate);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);

    // The deck plays its own recording back.
    TapeDeck deck;
    ASSERT_EQ(deck.insert(path, ChannelSelect::left), std::nullopt);
    std::vector<double> truth{0.0};
    for (std::uint64_t r : runs) truth.push_back(truth.back() + r / 48000.0);
    // The front end takes a tone from its third half-wave on.
    expect_edges_match(poll(deck, ticks_at(truth[4]), ticks_at(truth[14])), truth, 0.0, 48000,
                       "recording played back");
}

TEST_F(TapeRecording, RecordingFormatFollowsTheExtension) {
    struct Case {
        const char* name;
        int major;  // 0: refused
    };
    const Case cases[] = {{"out.wav", SF_FORMAT_WAV},
                          {"out.FLAC", SF_FORMAT_FLAC},
                          {"out.ogg", SF_FORMAT_OGG},
                          {"out", SF_FORMAT_WAV},
                          {"out.xyz", 0},
                          {"no/such/dir/out.wav", 0}};
    for (const Case& c : cases) {
        const std::string path = file(c.name);
        TapeDeck deck;
        const auto err = deck.set_recording(path);
        if (c.major == 0) {
            ASSERT_TRUE(err.has_value()) << c.name;
            EXPECT_NE(err->find(path), std::string::npos) << *err;
            continue;
        }
        ASSERT_EQ(err, std::nullopt) << c.name;
        for (int i = 0; i < 4800; ++i) deck.record_level(tick_of_sample(10 * i), i % 2 == 0);
        deck.finish(tick_of_sample(48000));
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_NEAR(static_cast<double>(info.frames), 48000, 2000) << c.name;
        sf_close(f);
    }
}

// A name of a standard stream would mix the recording into the transcript or the messages.
TEST_F(TapeRecording, StandardStreamsAreRefusedAsRecordings) {
    for (const char* path : {"-", "/dev/stdout", "/dev/stderr", "/proc/self/fd/1"}) {
        TapeDeck deck;
        const auto err = deck.set_recording(path);
        ASSERT_TRUE(err.has_value()) << path;
        EXPECT_EQ(err->rfind(std::string("recording ") + path + " cannot be written: it is standard", 0), 0u)
            << *err;
        EXPECT_FALSE(deck.recording());
    }
    TapeDeck deck;
    EXPECT_EQ(deck.set_recording("/dev/null"), std::nullopt) << "a sink that carries nothing";
}

TEST_F(TapeRecording, APipeOrAFolderIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);  // no reader: a write would block
    std::filesystem::create_directory(file("folder.wav"));
    const std::pair<std::string, const char*> cases[] = {
        {file("pipe.wav"), "it is a named pipe, not a file"},
        {file("folder.wav"), "it is a directory"},
    };
    for (const auto& [path, why] : cases) {
        TapeDeck deck;
        EXPECT_EQ(deck.set_recording(path), "recording " + path + " cannot be written: " + why);
    }
}

// A format that counts its data in 32 bits stops at its limit with a message; what was
// written up to there is a whole, readable file.
TEST_F(TapeRecording, AFormatLimitStopsTheRecordingWithAReadableFile) {
    for (const char* name : {"long.wav", "long.aiff", "long"}) {
        const std::string path = file(name);
        pc::detail::AudioRecorder recorder;
        ASSERT_EQ(recorder.set_path(path), std::nullopt);
        EXPECT_EQ(recorder.sample_limit(), (0xffff'ffffULL - (1u << 20)) / 2) << name;
        recorder.set_sample_limit(20'000);
        for (int i = 0; i < 4800; ++i) recorder.level(tick_of_sample(10 * i), i % 2 == 0);
        recorder.finish(tick_of_sample(48'000));
        EXPECT_NE(recorder.error().find("recording " + path + " failed: the format holds no more "
                                        "than 4 GB; the recording stopped there"),
                  std::string::npos)
            << recorder.error();
        EXPECT_EQ(read_samples(path).size(), 20'000u) << name;
    }
    pc::detail::AudioRecorder unlimited;
    ASSERT_EQ(unlimited.set_path(file("long.w64")), std::nullopt);
    EXPECT_EQ(unlimited.sample_limit(), ~std::uint64_t{0});
}

TEST_F(TapeRecording, AFullDiskIsReportedNamingTheFile) {
    TapeDeck deck;
    ASSERT_EQ(deck.set_recording("/dev/full"), std::nullopt);
    for (int i = 0; i < 20'000; ++i) deck.record_level(tick_of_sample(10 * i), i % 2 == 0);
    deck.finish(tick_of_sample(200'000));
    EXPECT_NE(deck.recording_error().find("/dev/full"), std::string::npos);
    EXPECT_NE(deck.status_text(0).find("Opname: full fout"), std::string::npos);
}

// A disk that fills in the middle of a recording (here: the file size limit of the process)
// leaves a readable file of what was recorded up to there, and the message says so.
TEST_F(TapeRecording, AWriteThatFailsMidwayKeepsAReadableFile) {
    const std::string path = file("cut.wav");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 40'000;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        TapeDeck deck;
        ASSERT_EQ(deck.set_recording(path), std::nullopt);
        for (int i = 0; i < 4800; ++i) deck.record_level(tick_of_sample(10 * i), i % 2 == 0);
        deck.finish(tick_of_sample(48'000));
        const std::string& error = deck.recording_error();
        EXPECT_EQ(error.rfind("recording " + path + " failed: ", 0), 0u) << error;
        EXPECT_NE(error.find("; the file keeps the first 0.3 s, a readable recording"),
                  std::string::npos)
            << error;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    const auto samples = read_samples(path);
    EXPECT_GE(samples.size(), 2u * 8192u);
    EXPECT_LT(samples.size(), 20'000u);
    EXPECT_EQ(samples[0], pc::detail::AudioRecorder::k_high) << "the recording from its start";
}

TEST_F(TapeRecording, RecordingStandsStillWhileTheMotorIsOff) {
    const std::string path = file("out.wav");
    TapeDeck deck;
    ASSERT_EQ(deck.set_recording(path), std::nullopt);
    deck.record_level(tick_of_sample(0), true);
    deck.set_motor(false, tick_of_sample(5));
    deck.set_motor(true, tick_of_sample(50'000));
    deck.record_level(tick_of_sample(50'005), false);
    deck.finish(tick_of_sample(50'015));
    const auto got = read_samples(path);
    const std::vector<short> expected{16384,  16384,  16384,  16384,  16384,  16384,  16384,
                                      16384,  16384,  16384,  -16384, -16384, -16384, -16384,
                                      -16384, -16384, -16384, -16384, -16384, -16384};
    EXPECT_EQ(got, expected);
}

}  // namespace
