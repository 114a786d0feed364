#include "pc/tape_deck.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pc/detail/audio_device.h"
#include "pc/detail/audio_source.h"
#include "pc/tape_signal.h"
#include "support/scripted_pc.h"

namespace {

using namespace tape_signal;
using pc::ChannelSelect;
using pc::k_osc_hz;
using pc::TapeDeck;
using pc::Ticks;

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

// An edge whose crossing lies between the last sample of one decoded block and the first of
// the next keeps its time, as every edge does, at a low rate (no decimation) and a high one.
TEST_F(TapeDeckTest, AnEdgeBetweenTwoBlocksKeepsItsTime) {
    for (const int rate : {8000, 44100}) {
        // A 2400 Hz tone of half sines; its edge number 2400 lies half a sample before the
        // first frame of the second block.
        const double between = (pc::detail::AudioSource::k_block_frames - 0.5) / rate;
        const Signal sig = square_wave(rate, {{2400, 4800}}, 0.5f, 0.0f, between - 0.5, true);
        write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {sig.samples});
        TapeDeck deck;
        ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
        const Polled p = poll(deck, ticks_at(between - 0.01), ticks_at(between + 0.01));
        ASSERT_GT(p.edges.size(), 90u) << rate;
        double at_boundary = 1e9;
        for (const double m : p.edges) {
            const auto it = std::lower_bound(sig.edges_s.begin(), sig.edges_s.end(), m - 0.001);
            double best = 1e9;
            for (auto k = it; k != sig.edges_s.end() && *k < m + 0.001; ++k)
                best = std::min(best, std::fabs(*k - m));
            EXPECT_LT(best, 15e-6) << rate << " Hz: edge at " << m << " s";
            if (std::fabs(m - between) < std::fabs(at_boundary - between)) at_boundary = m;
        }
        EXPECT_NEAR(at_boundary, between, 15e-6) << rate;
    }
}

// 8- and 16-bit PCM are read as integers and scaled by the deck's own loop: the samples are
// exactly those of libsndfile's conversion to float, mono and stereo.
TEST_F(TapeDeckTest, IntegerPcmReadsAsLibsndfileConvertsIt) {
    struct Case {
        const char* name;
        int format;
        int channels;
    };
    const Case cases[] = {{"16-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
                          {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
                          {"8-bit unsigned", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
                          {"8-bit signed", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2}};
    std::vector<float> ramp(5000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i * i)));
    for (const Case& c : cases) {
        const std::string path =
            file(std::string("pcm") + (c.format & SF_FORMAT_AIFF ? ".aiff" : ".wav"));
        std::vector<std::vector<float>> channels(static_cast<std::size_t>(c.channels), ramp);
        if (c.channels == 2)
            for (float& v : channels[1]) v = -v;
        write_image(path, 8000, c.format, channels);
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << c.name;
        std::vector<float> want(ramp.size() * static_cast<std::size_t>(c.channels));
        ASSERT_EQ(sf_readf_float(f, want.data(), static_cast<sf_count_t>(ramp.size())),
                  static_cast<sf_count_t>(ramp.size()));
        sf_close(f);
        for (const ChannelSelect channel : {ChannelSelect::left, ChannelSelect::right}) {
            if (c.channels == 1 && channel == ChannelSelect::right) continue;
            pc::detail::AudioSource source;
            ASSERT_EQ(source.open(path, channel), std::nullopt) << c.name;
            std::vector<float> got;
            for (auto block = source.read_block(); !block.empty(); block = source.read_block())
                got.insert(got.end(), block.begin(), block.end());
            ASSERT_EQ(got.size(), ramp.size()) << c.name;
            const std::size_t k = channel == ChannelSelect::right ? 1 : 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], want[i * static_cast<std::size_t>(c.channels) + k])
                    << c.name << ", sample " << i;
        }
    }
}

// Samples of a float image that are no signal (NaN, infinities, near the float limit) play as
// silence: the edges are those of the image without them, and nothing is lost after them.
TEST_F(TapeDeckTest, SamplesThatAreNoSignalPlayAsSilence) {
    const int rate = 44100;
    const Signal sig = square_wave(rate, k_program_runs, 0.5f, 0.0f, 0.02);
    write_image(file("clean.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {sig.samples});
    TapeDeck clean;
    ASSERT_EQ(clean.insert(file("clean.wav"), ChannelSelect::left), std::nullopt);
    const Ticks end = ticks_at(sig.edges_s.back() + 0.005);
    const Polled want = poll(clean, 0, end);
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), inf, -inf, max, -max, max / 4}) {
        // Bad samples in the silence before and after, in the leader, in a 1200 Hz run and
        // two in a row.
        std::vector<float> samples = sig.samples;
        for (const std::size_t at : {100u, 3000u, 5000u, 6200u, 6201u, 7400u}) samples[at] = bad;
        write_image(file("bad.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {samples});
        TapeDeck deck;
        ASSERT_EQ(deck.insert(file("bad.wav"), ChannelSelect::left), std::nullopt);
        const Polled got = poll(deck, 0, end);
        ASSERT_EQ(got.edges.size(), want.edges.size()) << bad;
        for (std::size_t i = 0; i < got.edges.size(); ++i)
            ASSERT_NEAR(got.edges[i], want.edges[i], 10e-6) << bad << ", edge " << i;
    }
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

// A tape recorded 20 % slow (every half-wave 1.25 times as long), played as recorded, with
// the pitch control at +25 % and with the servo: the edges, the counter and winding.
TEST_F(TapeDeckTest, SpeedControlAndServoSetTheHeadsSpeed) {
    const int rate = 44100;
    const double slow = 1.25;
    std::vector<tape_signal::Run> runs{{2400 / slow, 2000}};
    for (const tape_signal::Run& r : irregular_runs(800))
        runs.push_back({r.hz / slow, r.half_waves});
    const Signal sig = square_wave(rate, runs, 0.5f);  // about 5.5 s
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
    std::vector<double> sooner;  // the edges at +25 %
    for (double t : sig.edges_s) sooner.push_back(t / slow);

    // The setting takes effect at the next insert.
    TapeDeck as_recorded;
    as_recorded.set_speed(0.0);
    ASSERT_EQ(as_recorded.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
    expect_edges_match(poll(as_recorded, 0, ticks_at(0.6)), sig.edges_s, 0.0, rate, "as recorded");

    TapeDeck faster;
    faster.set_speed(25.0);
    ASSERT_EQ(faster.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
    expect_edges_match(poll(faster, 0, ticks_at(0.6)), sooner, 0.0, rate, "at +25 %");
    EXPECT_NEAR(faster.position_seconds(ticks_at(2.0)), 2.5, 1.0 / rate);  // tape seconds
    faster.wind(-1.0, ticks_at(2.0));
    EXPECT_NEAR(faster.position_seconds(ticks_at(2.0)), 1.5, 1.0 / rate);
    expect_edges_match(poll(faster, ticks_at(2.0), ticks_at(2.4)), sooner, 0.8, rate,
                       "at +25 %, wound back");

    // The servo locks on the leader: from then on every half-wave is nominal, and the tape
    // runs at its own speed, whether the input is polled all along or first looked at later.
    double position[2];
    for (const double from : {0.0, 0.1}) {
        TapeDeck deck;
        ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
        const Polled p = poll(deck, ticks_at(from), ticks_at(3.0));
        ASSERT_GT(p.edges.size(), 9000u);
        // Within a sample and the band-pass's shift next to a tone change.
        const double tolerance = 1.0 / rate + k_band_limit_shift_s;
        for (std::size_t i = 1; i < p.edges.size(); ++i) {
            const double d = p.edges[i] - p.edges[i - 1];
            if (p.edges[i - 1] < 0.1) continue;
            ASSERT_LT(std::min(std::fabs(d - 1 / 4800.0), std::fabs(d - 1 / 2400.0)), tolerance)
                << "from " << from << " s, half-wave " << i << " at " << p.edges[i]
                << " s: " << d * 1e6 << " us";
        }
        position[from > 0.0] = deck.position_seconds(ticks_at(3.0));
        EXPECT_NEAR(position[from > 0.0], 3.0 * slow, 0.01) << from;
    }
    EXPECT_NEAR(position[0], position[1], 1.0 / rate);
}

// Decoding ahead on worker threads changes nothing the program can see: a noisy tape played
// 8 % slow through the servo, with turns of the potentiometer, winding back and forth and
// stops of the motor, changes at exactly the same ticks, and the counter stays the same.
// What the program sees of a tape played with controls at given times (seconds of the
// virtual clock): every change of the input bit, and the counter after each control and at
// the end.
struct Played {
    std::vector<Ticks> changes;
    std::vector<double> counter;
};
using Controls = std::vector<std::pair<double, std::function<void(TapeDeck&, Ticks)>>>;

Played play(const std::string& path, bool ahead, bool in_segments, const Controls& controls,
            double until_s, std::optional<bool> in_halves = std::nullopt) {
    Played p;
    TapeDeck deck;
    deck.set_decode_ahead(ahead, in_segments, in_halves);
    EXPECT_EQ(deck.insert(path, ChannelSelect::left), std::nullopt);
    const Ticks until = ticks_at(until_s);
    Ticks t = 0;
    bool bit = deck.input_bit(t);
    std::size_t next = 0;
    while (t < until) {
        const Ticks stable = deck.stable_until(t);
        if (next < controls.size() && stable >= ticks_at(controls[next].first)) {
            t = std::max(t, ticks_at(controls[next].first));
            controls[next++].second(deck, t);
            p.counter.push_back(deck.position_seconds(t));
        } else {
            t = std::min(stable, until);
        }
        const bool b = deck.input_bit(t);
        if (b != bit) p.changes.push_back(t);
        bit = b;
    }
    p.counter.push_back(deck.position_seconds(t));
    p.counter.push_back(deck.at_end(t) ? 1.0 : 0.0);
    return p;
}

void expect_same_play(const Played& got, const Played& want, const std::string& what) {
    EXPECT_EQ(got.counter, want.counter) << what;
    const auto differ = std::mismatch(got.changes.begin(), got.changes.end(), want.changes.begin(),
                                      want.changes.end());
    EXPECT_TRUE(differ.second == want.changes.end() && differ.first == got.changes.end())
        << what << ": the changes part at change " << differ.second - want.changes.begin() << " of "
        << want.changes.size();
}

TEST_F(TapeDeckTest, DecodingAheadChangesNothing) {
    const int rate = 44100;
    const double slow = 1.08;
    std::vector<tape_signal::Run> runs{{2400 / slow, 3000}};
    for (const tape_signal::Run& r : irregular_runs(900))
        runs.push_back({r.hz / slow, r.half_waves});
    Signal sig = square_wave(rate, runs, 0.3f, 0.0f, 0.2, true);  // about 6.5 s, 17 blocks
    std::mt19937 random(7);
    std::normal_distribution<float> hiss(0.0f, 0.08f);
    for (float& v : sig.samples) v += hiss(random);
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});

    const Controls controls{
        {1.2, [](TapeDeck& d, Ticks t) { d.set_potentiometer(0.15, t); }},
        {1.9, [](TapeDeck& d, Ticks t) { d.set_potentiometer(0.0, t); }},
        {2.5, [](TapeDeck& d, Ticks t) { d.wind(-0.8, t); }},
        {3.1, [](TapeDeck& d, Ticks t) { d.set_motor(false, t); }},
        {3.3, [](TapeDeck& d, Ticks t) { d.set_motor(true, t); }},
        {4.0, [](TapeDeck& d, Ticks t) { d.wind(1.5, t); }},
        {4.4, [](TapeDeck& d, Ticks t) { d.rewind(t); }},
        {4.6, [](TapeDeck& d, Ticks t) { d.wind(5.0, t); }},
    };
    const Played on_demand = play(file("t.wav"), false, false, controls, 7.5);
    ASSERT_GT(on_demand.changes.size(), 10000u);
    // A stage on each thread, the stages on two threads, then in segments (where this machine
    // has the cores for them).
    expect_same_play(play(file("t.wav"), true, false, controls, 7.5, false), on_demand, "stages");
    expect_same_play(play(file("t.wav"), true, false, controls, 7.5, true), on_demand, "halves");
    for (int round = 0; round < 3; ++round)
        expect_same_play(play(file("t.wav"), true, true, controls, 7.5), on_demand,
                         "segments, round " + std::to_string(round));
}

// Many restarts in quick succession on a tape of many segments (winding anywhere, turning the
// potentiometer, stopping the motor, ejecting and inserting again, two at the same tick), most
// of them while segments ahead are still being decoded: every restart stops its threads, and
// the program sees what decoding on demand shows it.
TEST_F(TapeDeckTest, QuickRestartsWhileDecodingInSegments) {
    const int rate = 44100;
    std::vector<tape_signal::Run> runs{{2400, 2000}};
    for (const tape_signal::Run& r : irregular_runs(4000)) runs.push_back(r);
    Signal sig = square_wave(rate, runs, 0.3f, 0.0f, 0.2, true);  // about 30 s, 20 segments
    std::mt19937 random(5);
    std::normal_distribution<float> hiss(0.0f, 0.05f);
    for (float& v : sig.samples) v += hiss(random);
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
    const std::string path = file("t.wav");

    Controls controls;
    std::uniform_real_distribution<double> wind(-12.0, 12.0), level(-0.08, 0.08);
    double at = 0.2;
    for (int i = 0; i < 60; ++i) {
        at += i % 7 == 3 ? 0.0 : 0.02 + 0.1 * (i % 4);  // some at the same tick as the one before
        switch (i % 6) {
            case 0:
            case 3:
                controls.push_back(
                    {at, [s = wind(random)](TapeDeck& d, Ticks t) { d.wind(s, t); }});
                break;
            case 1:
                controls.push_back(
                    {at, [l = level(random)](TapeDeck& d, Ticks t) { d.set_potentiometer(l, t); }});
                break;
            case 2:
                controls.push_back({at, [](TapeDeck& d, Ticks t) { d.set_motor(false, t); }});
                controls.push_back({at + 0.01, [](TapeDeck& d, Ticks t) { d.set_motor(true, t); }});
                break;
            case 4:
                controls.push_back(
                    {at, [&path](TapeDeck& d, Ticks) {
                         EXPECT_NE(d.insert(path + ".none", ChannelSelect::left), std::nullopt);
                         EXPECT_EQ(d.insert(path, ChannelSelect::left), std::nullopt);
                     }});
                break;
            default: controls.push_back({at, [](TapeDeck& d, Ticks t) { d.rewind(t); }});
        }
    }
    const double until = at + 1.0;
    const Played on_demand = play(path, false, false, controls, until);
    ASSERT_GT(on_demand.changes.size(), 10000u);
    for (int round = 0; round < 3; ++round)
        expect_same_play(play(path, true, true, controls, until), on_demand,
                         "in segments, round " + std::to_string(round));
}

// A nominal tape with the servo plays edge for edge as at a fixed speed of 0.
TEST_F(TapeDeckTest, ServoLeavesANominalTapeAsRecorded) {
    const int rate = 44100;
    const Signal sig = square_wave(rate, irregular_runs(300), 0.5f);
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
    std::vector<double> edges[2];
    for (int servo = 0; servo < 2; ++servo) {
        TapeDeck deck;
        if (!servo) deck.set_speed(0.0);
        ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
        edges[servo] = poll(deck, 0, ticks_at(1.4)).edges;
    }
    EXPECT_EQ(edges[0], edges[1]);
}

// The automatic choice follows a recording from the left track to the right one, with a
// second recording's hiss on the track it leaves.
TEST_F(TapeDeckTest, AutomaticChannelFollowsTheSignalAcrossTracks) {
    const int rate = 48000;
    const Signal first = square_wave(rate, irregular_runs(200), 0.5f, 0.0f, 0.05, true);
    const Signal second = square_wave(rate, irregular_runs(200), 0.4f, 0.0f, 1.5, true);
    std::vector<float> left = first.samples, right = second.samples;
    left.resize(right.size(), 0.0f);
    std::mt19937 gen(3);
    std::normal_distribution<float> hiss(0.0f, 0.2f);
    for (std::size_t i = static_cast<std::size_t>(1.2 * rate); i < left.size(); ++i)
        left[i] = hiss(gen);
    write_image(file("t.wav"), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {left, right});
    TapeDeck deck;
    ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::automatic), std::nullopt);
    // Each away from its start and its end, where the front end finds and leaves a tone.
    poll(deck, 0, ticks_at(0.1));
    expect_edges_match(poll(deck, ticks_at(0.1), ticks_at(first.edges_s.back() - 0.02)),
                       first.edges_s, 0.0, rate, "the left track");
    poll(deck, ticks_at(first.edges_s.back() - 0.02), ticks_at(1.7));
    expect_edges_match(poll(deck, ticks_at(1.7), ticks_at(second.edges_s.back() - 0.02)),
                       second.edges_s, 0.0, rate, "the right track");
}

TEST_F(TapeDeckTest, RefusesWhatItCannotPlayNamingTheFile) {
    std::ofstream(file("text.wav")) << "10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n";
    write_image(file("empty.wav"), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {{}});
    std::filesystem::create_directory(file("folder.wav"));
    const auto tone = [](int rate) { return square_wave(rate, {{2400, 480}}, 0.5f).samples; };
    write_image(file("4799.wav"), 4799, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {tone(4799)});
    write_image(file("4800.wav"), 4800, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {tone(4800)});
    ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* why;  // nullptr: plays
    };
    const Case cases[] = {
        {file("missing.wav"), "No such file"},
        {file("text.wav"), "not a readable audio file"},
        {file("empty.wav"), "no sound"},
        {file("folder.wav"), "directory"},
        {file("4799.wav"), "sample rate of 4799 Hz is too low for the 2400 Hz tone"},
        {file("4800.wav"), nullptr},
        {"-", "standard input"},
        {file("pipe.wav"), "it is a named pipe, not a file"},  // no writer: would block
        {"/dev/zero", "it is a device, not a file"},
    };
    for (const Case& c : cases) {
        TapeDeck deck;
        const auto err = deck.insert(c.path, ChannelSelect::left);
        if (!c.why) {
            EXPECT_EQ(err, std::nullopt) << c.path;
            EXPECT_TRUE(deck.has_tape());
            continue;
        }
        ASSERT_TRUE(err.has_value()) << c.path;
        EXPECT_NE(err->find("tape image " + c.path + " cannot be played: "), std::string::npos)
            << *err;
        EXPECT_NE(err->find(c.why), std::string::npos) << *err;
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

// Past the last change the input stays as it is until the end of time, and a look at that very
// last tick returns at once, decoding ahead or on demand.
TEST_F(TapeDeckTest, ALookAtTheLastTickReturns) {
    const Signal sig = square_wave(44100, {{2400, 480}}, 0.5f);
    write_image(file("t.wav"), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
    for (const bool ahead : {true, false}) {
        TapeDeck deck;
        deck.set_decode_ahead(ahead);
        ASSERT_EQ(deck.insert(file("t.wav"), ChannelSelect::left), std::nullopt);
        Ticks t = 0;
        for (int changes = 0; t != std::numeric_limits<Ticks>::max(); ++changes) {
            ASSERT_LT(changes, 1000) << ahead;
            t = std::max(t + 1, deck.stable_until(t));
        }
        const bool bit = deck.input_bit(t);
        EXPECT_EQ(deck.input_bit(t), bit) << ahead;
        EXPECT_TRUE(deck.at_end(t)) << ahead;
        EXPECT_TRUE(deck.status_text(t).ends_with(" einde")) << deck.status_text(t);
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

}  // namespace
