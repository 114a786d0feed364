#include "pc/tape_deck.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "support/scripted_pc.h"

namespace {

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
Signal square_wave(int rate_hz, const std::vector<Run>& runs, float amplitude = 0.5f,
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

void write_image(const std::string& path, int rate_hz, int format,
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

std::vector<short> read_samples(const std::string& path, int* rate_hz = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    if (rate_hz) *rate_hz = info.samplerate;
    std::vector<short> out(static_cast<std::size_t>(info.frames));
    sf_readf_short(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

Ticks ticks_at(double seconds) { return static_cast<Ticks>(seconds * k_osc_hz); }

constexpr Ticks k_poll_step = 14;  // about 1 us, well below one sample

// Times (seconds) at which the input bit changed while polling from `from` to `to`.
struct Polled {
    std::vector<double> edges;
    double from_s, to_s;
};

Polled poll(TapeDeck& deck, Ticks from, Ticks to) {
    Polled p{{}, pc::seconds_from_ticks(from), pc::seconds_from_ticks(to)};
    bool bit = deck.input_bit(from);
    for (Ticks t = from; t < to; t += k_poll_step) {
        const bool b = deck.input_bit(t);
        if (b != bit) p.edges.push_back(pc::seconds_from_ticks(t));
        bit = b;
    }
    return p;
}

// Every measured edge lies within one sample (plus the polling step) of a true edge, and
// hardly any true edge of the window is missed (the first one may fall on the comparator's
// resting state). `offset_s` is deck time minus tape time.
void expect_edges_match(const Polled& polled, const std::vector<double>& truth, double offset_s,
                        int rate_hz, const std::string& what) {
    const double tolerance = 1.0 / rate_hz + pc::seconds_from_ticks(k_poll_step);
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

class TapeDeckTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir_.file(name); }
    testing_support::TempDir dir_;
};

const std::vector<Run> k_program_runs{{2400, 400}, {1200, 60}, {2400, 40}, {1200, 20}, {2400, 80}};

TEST_F(TapeDeckTest, EdgesOfASquareWaveComeOutWithinASample) {
    struct Case {
        const char* name;
        int rate_hz;
        int format;
        float amplitude;
        float dc;
        int stereo;  // 0 mono; 1 the signal on the left; 2 on the right
        ChannelSelect channel;
        bool sine = false;
    };
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const Case cases[] = {
        {"mono 44.1 kHz", 44100, wav16, 0.5f, 0.0f, 0, ChannelSelect::left},
        {"mono 48 kHz", 48000, wav16, 0.5f, 0.0f, 0, ChannelSelect::left},
        {"inverted polarity", 44100, wav16, -0.5f, 0.0f, 0, ChannelSelect::left},
        {"DC offset", 44100, wav16, 0.3f, 0.4f, 0, ChannelSelect::left},
        {"low level", 48000, wav16, 0.01f, -0.005f, 0, ChannelSelect::left},
        {"8-bit", 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 0.4f, 0.0f, 0, ChannelSelect::left},
        {"FLAC", 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5f, 0.0f, 0, ChannelSelect::left},
        {"24-bit 96 kHz", 96000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0.5f, 0.0f, 0,
         ChannelSelect::left},
        {"stereo, left", 44100, wav16, 0.5f, 0.0f, 1, ChannelSelect::left},
        {"stereo, right", 48000, wav16, 0.5f, 0.0f, 2, ChannelSelect::right},
        {"stereo, mix of one channel", 44100, wav16, 0.5f, 0.0f, 1, ChannelSelect::mix},
        {"half sines", 44100, wav16, 0.5f, 0.0f, 0, ChannelSelect::left, true},
        {"half sines, quiet, DC offset", 48000, wav16, 0.03f, 0.2f, 0, ChannelSelect::left, true},
    };
    for (const Case& c : cases) {
        const Signal sig = square_wave(c.rate_hz, k_program_runs, c.amplitude, c.dc, 0.02, c.sine);
        // The other channel of a stereo image carries another program (here 1800 Hz).
        std::vector<float> other;
        if (c.stereo) {
            const Signal o = square_wave(c.rate_hz, {{1800, 700}}, 0.5f);
            other = o.samples;
        }
        if (c.channel == ChannelSelect::mix) other.assign(sig.samples.size(), 0.0f);
        std::vector<std::vector<float>> channels{sig.samples};
        if (c.stereo == 1) channels = {sig.samples, other};
        if (c.stereo == 2) channels = {other, sig.samples};
        const std::string path = file("case.wav");
        write_image(path, c.rate_hz, c.format, channels);

        TapeDeck deck;
        ASSERT_EQ(deck.insert(path, c.channel), std::nullopt) << c.name;
        expect_edges_match(poll(deck, 0, ticks_at(sig.edges_s.back() + 0.005)), sig.edges_s, 0.0,
                           c.rate_hz, c.name);
    }
}

// Runs of 2400 and 1200 Hz that never repeat within a few seconds, so that an edge found at
// the wrong place on the tape does not match by chance.
std::vector<Run> irregular_runs(int count) {
    std::vector<Run> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back({2400, 4 + 2 * (i * 7 % 13)});
        runs.push_back({1200, 2 + 2 * (i % 3)});
    }
    return runs;
}

TEST_F(TapeDeckTest, PositionFollowsVirtualTimeAndOnlyWithTheMotor) {
    const int rate = 44100;
    const Signal sig = square_wave(rate, irregular_runs(900), 0.5f);  // about 4.5 s
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
    TapeDeck deck;
    ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);

    // First transfer: 0.3 s of polling, then a pause without polling: the tape runs on.
    poll(deck, 0, ticks_at(0.3));
    const Ticks t1 = ticks_at(0.5);
    EXPECT_EQ(deck.position_seconds(t1), std::floor(0.5 * rate) / rate);
    // The next read continues where the tape is now, not where the last read stopped.
    expect_edges_match(poll(deck, t1, ticks_at(0.6)), sig.edges_s, 0.0, rate, "after pause");
    // Also after a long pause, in which the deck skips the audio nobody listened to.
    expect_edges_match(poll(deck, ticks_at(3.0), ticks_at(3.1)), sig.edges_s, 0.0, rate,
                       "after a long pause");

    // Motor off for one second: the head and the input stand still.
    const Ticks stop = ticks_at(3.1);
    deck.set_motor(false, stop);
    const double held = deck.position_seconds(stop);
    EXPECT_TRUE(poll(deck, stop, ticks_at(4.1)).edges.empty());
    EXPECT_EQ(deck.position_seconds(ticks_at(4.1)), held);
    deck.set_motor(true, ticks_at(4.1));
    expect_edges_match(poll(deck, ticks_at(4.1), ticks_at(4.2)), sig.edges_s, 1.0, rate,
                       "after the motor ran again");
}

// Jumping from one stable_until() to the next finds every edge, and the input never changes
// before the time it names.
TEST_F(TapeDeckTest, StableUntilNamesTheNextChange) {
    const int rate = 44100;
    const Signal sig = square_wave(rate, k_program_runs, 0.5f, 0.0f, 0.02);
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
    TapeDeck deck;
    ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
    const Ticks end = ticks_at(sig.edges_s.back() + 0.005);
    Polled jumps{{}, 0.0, pc::seconds_from_ticks(end)};
    bool bit = deck.input_bit(0);
    for (Ticks now = 0; now < end;) {
        const Ticks until = deck.stable_until(now);
        ASSERT_GT(until, now);
        if (until >= end) break;
        ASSERT_EQ(deck.input_bit(until - 1), bit);
        if (deck.input_bit(until) != bit) jumps.edges.push_back(pc::seconds_from_ticks(until));
        bit = deck.input_bit(until);
        now = until;
    }
    expect_edges_match(jumps, sig.edges_s, 0.0, rate, "stable_until");
}

TEST_F(TapeDeckTest, StartsAndStopsOfTheMotorLoseNoTime) {
    const int rate = 48000;
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                {square_wave(rate, {{2400, 48000}}).samples});
    TapeDeck deck;
    ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
    Ticks now = 0, running = 0;
    for (int i = 0; i < 300'000; ++i) {         // enough for a lost fraction to add up to samples
        const Ticks run = 109 + 37 * (i % 11);  // odd stretches, none a whole sample
        now += run;
        running += run;
        deck.set_motor(false, now);
        now += 5003;
        deck.set_motor(true, now);
    }
    const auto frames = static_cast<double>(running * rate / k_osc_hz);
    EXPECT_EQ(deck.position_seconds(now), frames / rate);
}

TEST_F(TapeDeckTest, RewindAndWind) {
    const int rate = 44100;
    const Signal sig = square_wave(rate, irregular_runs(300), 0.5f);  // about 1.5 s
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
    TapeDeck deck;
    ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
    EXPECT_NEAR(deck.length_seconds(), sig.samples.size() / double(rate), 1e-9);

    poll(deck, 0, ticks_at(0.2));
    deck.wind(1.0, ticks_at(0.2));
    EXPECT_NEAR(deck.position_seconds(ticks_at(0.2)), 1.2, 1.0 / rate);
    // The edges there, shifted by the wind.
    expect_edges_match(poll(deck, ticks_at(0.25), ticks_at(0.35)), sig.edges_s, -1.0, rate,
                       "after winding forward");

    deck.wind(-10.0, ticks_at(0.35));  // stops at the start
    EXPECT_EQ(deck.position_seconds(ticks_at(0.35)), 0.0);

    deck.wind(10.0, ticks_at(0.4));  // stops at the end
    EXPECT_TRUE(deck.at_end(ticks_at(0.4)));
    EXPECT_NEAR(deck.position_seconds(ticks_at(0.5)), deck.length_seconds(), 1e-9);
    EXPECT_TRUE(poll(deck, ticks_at(0.5), ticks_at(0.6)).edges.empty());  // silent

    deck.rewind(ticks_at(1.0));
    EXPECT_FALSE(deck.at_end(ticks_at(1.0)));
    expect_edges_match(poll(deck, ticks_at(1.0), ticks_at(1.1)), sig.edges_s, 1.0, rate,
                       "after rewinding");
}

TEST_F(TapeDeckTest, PotentiometerSetsTheComparatorLevel) {
    const int rate = 44100;
    const Signal sig = square_wave(rate, {{2400, 4800}}, 0.3f);
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
    TapeDeck deck;
    ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
    EXPECT_FALSE(poll(deck, 0, ticks_at(0.1)).edges.empty());
    deck.set_potentiometer(0.9, ticks_at(0.1));  // above the signal: the input stays low
    EXPECT_EQ(deck.potentiometer(), 0.9f);
    EXPECT_TRUE(poll(deck, ticks_at(0.1), ticks_at(0.2)).edges.empty());
    EXPECT_FALSE(deck.input_bit(ticks_at(0.2)));
    deck.set_potentiometer(-0.9, ticks_at(0.2));  // below it: the input goes high and stays
    EXPECT_TRUE(deck.input_bit(ticks_at(0.2) + 1));
    EXPECT_TRUE(poll(deck, ticks_at(0.2) + 1, ticks_at(0.3)).edges.empty());
    deck.set_potentiometer(0.0, ticks_at(0.3));
    expect_edges_match(poll(deck, ticks_at(0.3), ticks_at(0.4)), sig.edges_s, 0.0, rate,
                       "potentiometer back in the middle");
}

TEST_F(TapeDeckTest, RefusesWhatItCannotPlayNamingTheFile) {
    std::ofstream(file("text.wav")) << "10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n";
    write_image(file("empty.wav"), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {{}});
    std::filesystem::create_directory(file("folder.wav"));
    const std::string paths[] = {file("missing.wav"), file("text.wav"), file("empty.wav"),
                                 file("folder.wav")};
    for (const std::string& path : paths) {
        TapeDeck deck;
        const auto err = deck.insert(path, ChannelSelect::left);
        ASSERT_TRUE(err.has_value()) << path;
        EXPECT_NE(err->find(path), std::string::npos) << *err;
        EXPECT_FALSE(deck.has_tape());
        EXPECT_TRUE(deck.at_end(1000));
        EXPECT_FALSE(deck.input_bit(1000));
    }
}

// A file cut off in the middle (the header promises more than there is) plays up to the cut
// and then goes silent; nothing hangs or crashes.
TEST_F(TapeDeckTest, TruncatedImageEndsWhereTheDataEnds) {
    const int rate = 44100;
    const Signal sig = square_wave(rate, {{2400, 4800}}, 0.5f);  // 1 s
    for (const char* name : {"cut.wav", "cut.flac"}) {
        const std::string path = file(name);
        const int major = std::string(name).ends_with(".wav") ? SF_FORMAT_WAV : SF_FORMAT_FLAC;
        write_image(path, rate, major | SF_FORMAT_PCM_16, {sig.samples});
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);

        TapeDeck deck;
        if (auto err = deck.insert(path, ChannelSelect::left)) {
            EXPECT_NE(err->find(path), std::string::npos) << *err;
            continue;
        }
        const auto edges = poll(deck, 0, ticks_at(1.5)).edges;
        ASSERT_GT(edges.size(), 100u) << name;
        EXPECT_LT(edges.back(), 0.75) << name;
        EXPECT_TRUE(deck.at_end(ticks_at(1.5))) << name;
        const std::string status = deck.status_text(ticks_at(1.5));
        EXPECT_TRUE(status.ends_with(" einde") || status.ends_with(" afgebroken")) << status;
        EXPECT_LT(deck.length_seconds(), 0.75) << name;
    }
}

TEST_F(TapeDeckTest, StatusLine) {
    const int rate = 44100;
    write_image(file("a_rather_long_tape_name.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                {square_wave(rate, {{2400, 9600}}).samples});
    TapeDeck deck;
    EXPECT_EQ(deck.status_text(0), "Band: geen");
    ASSERT_EQ(deck.insert(file("a_rather_long_tape_name.wav"), ChannelSelect::left), std::nullopt);
    ASSERT_EQ(deck.set_recording(file("another_long_recording_name.wav")), std::nullopt);
    EXPECT_EQ(deck.status_text(ticks_at(1.25)),
              "Band: a_rather_lo~ 00:01.2 / 00:02.0 speelt | Opname: another_lon~ 00:00.0");
    deck.set_motor(false, ticks_at(1.25));
    EXPECT_NE(deck.status_text(ticks_at(2.0)).find("00:01.2 / 00:02.0 stil"), std::string::npos);
    deck.set_motor(true, ticks_at(2.0));
    EXPECT_NE(deck.status_text(ticks_at(9.0)).find("00:02.0 / 00:02.0 einde"), std::string::npos);
    EXPECT_LT(deck.status_text(ticks_at(9.0)).size(), 80u);
}

// --- recording ----------------------------------------------------------------------------

// The first time at or after sample `n` of a 48 kHz recording.
Ticks tick_of_sample(std::uint64_t n) { return (n * k_osc_hz + 47'999) / 48'000; }

TEST_F(TapeDeckTest, RecordsWholeSamplesPerHalfWaveAndSilenceForHeldLevels) {
    const std::string path = file("out.wav");
    const Ticks t0 = ticks_at(3.0) + 123;  // nothing is written before the first edge
    // Half-waves in samples: 2400 Hz = 10, 1200 Hz = 20; then a level held 100 ms.
    const std::vector<std::uint64_t> runs{10, 10, 10, 10, 20, 20, 10, 10, 4800, 20, 10};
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
            const std::uint64_t held = std::min<std::uint64_t>(r, 960);
            expected.insert(expected.end(), held, high ? 16384 : -16384);
            expected.insert(expected.end(), r - held, 0);
            high = !high;
            deck.record_level(when, high);
            deck.record_level(when + 5, high);  // no change: nothing happens
        }
        // The last level, for at most the hold time.
        expected.insert(expected.end(), 960, high ? 16384 : -16384);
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
    expect_edges_match(poll(deck, 0, ticks_at(truth[8] + 0.001)), truth, 0.0, 48000,
                       "recording played back");
}

TEST_F(TapeDeckTest, RecordingFormatFollowsTheExtension) {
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

TEST_F(TapeDeckTest, AFullDiskIsReportedNamingTheFile) {
    TapeDeck deck;
    ASSERT_EQ(deck.set_recording("/dev/full"), std::nullopt);
    for (int i = 0; i < 20'000; ++i) deck.record_level(tick_of_sample(10 * i), i % 2 == 0);
    deck.finish(tick_of_sample(200'000));
    EXPECT_NE(deck.recording_error().find("/dev/full"), std::string::npos);
    EXPECT_NE(deck.status_text(0).find("Opname: full fout"), std::string::npos);
}

TEST_F(TapeDeckTest, RecordingStandsStillWhileTheMotorIsOff) {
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
