#include "pc/detail/segment_decoding.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pc/tape_signal.h"
#include "support/scripted_pc.h"

namespace {

using namespace tape_signal;
using pc::detail::AudioFrontEnd;
using pc::detail::AudioSource;
using pc::detail::Compared;
using pc::detail::Conditioned;
using pc::detail::Decided;
using pc::detail::Handover;
using pc::detail::SegmentDecoding;
using pc::detail::Staged;

constexpr int k_rate = 44100;

// A noisy recording of some 40 s (7 segments): a leader, bits, a level fall to a tenth, a
// dropout and a gap of hiss, and bits again, so that the front end's state changes on the way.
void write_recording(const std::string& path) {
    std::vector<Run> runs{{2400, 3000}};
    for (const Run& r : irregular_runs(12000)) runs.push_back(r);
    Signal sig = square_wave(k_rate, runs, 0.4f, 0.0f, 0.3, true);
    std::mt19937 random(11);
    std::normal_distribution<float> hiss(0.0f, 0.03f);
    const std::size_t n = sig.samples.size();
    for (std::size_t i = 0; i < n; ++i) {
        float& v = sig.samples[i];
        if (i > n / 3) v *= 0.1f;                         // the level falls
        if (i > n / 2 && i < n / 2 + k_rate / 20) v = 0;  // a dropout of 50 ms
        if (i > 2 * n / 3 && i < 2 * n / 3 + k_rate) v = 0;  // a second without signal
        v += hiss(random) * (i > n / 3 ? 0.1f : 1.0f);
    }
    write_image(path, k_rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {sig.samples});
}

// Every block as one front end decoding from `from` gives it.
std::vector<Staged<Decided>> decoded_from_start(const std::string& path, std::uint64_t from) {
    AudioSource source;
    EXPECT_EQ(source.open(path, pc::ChannelSelect::left), std::nullopt);
    source.seek(from);
    AudioFrontEnd front_end;
    front_end.reset(source.rate_hz(), from);
    std::vector<Staged<Decided>> blocks;
    Conditioned c;
    Compared k;
    for (bool last = false; !last;) {
        blocks.emplace_back();
        last = pc::detail::decide_block(source, front_end, c, k, blocks.back());
    }
    return blocks;
}

// How the segments are decoded: from where the front end was reset at `from`, after it
// decided `decided_before` blocks itself.
struct Decoding {
    std::uint64_t from;
    unsigned workers;
    std::uint64_t warm_up;
    bool slow_taker = false;
    std::size_t decided_before = 0;
};

std::vector<Staged<Decided>> decoded_in_segments(const std::string& path, const Decoding& run,
                                                 std::uint64_t& decoded_again,
                                                 std::uint64_t& decoded_again_ahead) {
    AudioSource source;
    EXPECT_EQ(source.open(path, pc::ChannelSelect::left), std::nullopt);
    EXPECT_TRUE(source.reads_alike_anywhere());
    source.seek(run.from);
    AudioFrontEnd front_end;
    front_end.reset(source.rate_hz(), run.from);
    std::vector<Staged<Decided>> blocks(run.decided_before);
    Conditioned c;
    Compared k;
    for (Staged<Decided>& b : blocks) pc::detail::decide_block(source, front_end, c, k, b);
    Handover<Staged<Decided>> out{8, 4};
    pc::detail::HandoverSink sink(out);
    SegmentDecoding segments;
    segments.start(source, front_end, run.workers, sink, run.warm_up);
    for (Staged<Decided> b; out.take(b);) {
        blocks.push_back(b);
        if (b.item.ended) break;
        // A deck slower than the workers: they get ahead of the blocks given out.
        if (run.slow_taker) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out.stop();
    segments.stop();
    decoded_again = segments.decoded_again();
    decoded_again_ahead = segments.decoded_again_ahead();
    return blocks;
}

void expect_same_blocks(const std::vector<Staged<Decided>>& got,
                        const std::vector<Staged<Decided>>& want, const std::string& name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Decided &g = got[i].item, &w = want[i].item;
        ASSERT_EQ(g.fine, w.fine) << name << ", block " << i;
        ASSERT_EQ(g.steps.size(), w.steps.size()) << name << ", block " << i;
        for (std::size_t j = 0; j < w.steps.size(); ++j) {
            EXPECT_EQ(g.steps[j].end, w.steps[j].end) << name << ", block " << i;
            EXPECT_EQ(g.steps[j].frontier, w.steps[j].frontier) << name << ", block " << i;
        }
        EXPECT_EQ(g.ended, w.ended) << name << ", block " << i;
        EXPECT_EQ(got[i].known.end_frame, want[i].known.end_frame) << name;
        EXPECT_EQ(got[i].known.length_frames, want[i].known.length_frames) << name;
        EXPECT_EQ(got[i].known.cut_short, want[i].known.cut_short) << name;
    }
}

class SegmentDecodingTest : public ::testing::Test {
protected:
    testing_support::TempDir dir_;
};

// Segments decoded at once, whether their speculative decoding holds or each is decoded again
// (no warm-up: a front end started at the seam itself never has the course of the one before),
// give every block exactly as one front end decoding from the same frame gives it, from the
// start, from a frame within a block and after blocks the front end decided itself. Where the
// blocks are taken slowly, the workers decode segments again before they are given out, from
// the end of the one before.
TEST_F(SegmentDecodingTest, GivesTheBlocksOfDecodingFromTheStart) {
    const std::string path = dir_.file("t.wav");
    write_recording(path);
    AudioSource probe;
    ASSERT_EQ(probe.open(path, pc::ChannelSelect::left), std::nullopt);
    const auto length = static_cast<std::int64_t>(probe.length_frames());
    // Six segments, the shorter ones at the start among them.
    constexpr auto k_segments =
        static_cast<std::int64_t>(SegmentDecoding::first_block(6) * AudioSource::k_block_frames);
    struct Case {
        std::int64_t from;  // from the end where negative
        Decoding run;
        bool all_again;
    };
    constexpr std::uint64_t k_warm_up = SegmentDecoding::k_warm_up_blocks;
    const Case cases[] = {
        {0, {0, 3, k_warm_up}, false},
        {0, {0, 1, k_warm_up}, false},
        {12'345, {0, 4, k_warm_up}, false},
        {12'345, {0, 3, k_warm_up, false, 1}, false},
        {0, {0, 3, 0}, true},
        {12'345, {0, 4, 0, true}, true},
        // The image ends in a segment's last block (the end is read as the next one's only
        // block), and at a seam.
        {-(k_segments - 100), {0, 3, k_warm_up}, false},
        {-k_segments, {0, 3, k_warm_up}, false},
    };
    for (Case c : cases) {
        if (c.from < 0) c.from += length;
        Decoding& run = c.run;
        run.from = static_cast<std::uint64_t>(c.from);
        const std::string name = "from " + std::to_string(run.from) + ", " +
                                 std::to_string(run.workers) + " workers, warm-up " +
                                 std::to_string(run.warm_up) + ", " +
                                 std::to_string(run.decided_before) + " blocks before";
        const auto want = decoded_from_start(path, run.from);
        ASSERT_GE(SegmentDecoding::segment_of(want.size()), 6u) << name;
        std::uint64_t again = 0, again_ahead = 0;
        const auto got = decoded_in_segments(path, run, again, again_ahead);
        expect_same_blocks(got, want, name);
        const std::uint64_t segments =
            SegmentDecoding::segment_of(want.size() - run.decided_before - 1) + 1;
        if (c.all_again) {
            EXPECT_EQ(again, segments - 1) << name;
        } else {
            EXPECT_LT(again, segments - 1) << name << ": the warm-up never holds";
        }
        if (run.slow_taker) {
            EXPECT_GT(again_ahead, 0u) << name << ": none decoded again ahead";
        }
    }
}

// Stopping in the middle, with workers at every stage of their segments, returns at once.
TEST_F(SegmentDecodingTest, StopsInTheMiddle) {
    const std::string path = dir_.file("t.wav");
    write_recording(path);
    AudioSource source;
    ASSERT_EQ(source.open(path, pc::ChannelSelect::left), std::nullopt);
    AudioFrontEnd front_end;
    front_end.reset(source.rate_hz(), 0);
    for (int taken : {0, 1, 20, 50}) {  // of some 110 blocks
        Handover<Staged<Decided>> out{8, 4};
        pc::detail::HandoverSink sink(out);
        SegmentDecoding segments;
        source.seek(0);
        segments.start(source, front_end, 4, sink);
        Staged<Decided> b;
        for (int i = 0; i < taken; ++i) ASSERT_TRUE(out.take(b));
        out.stop();
        segments.stop();
        EXPECT_FALSE(segments.running());
    }
}

}  // namespace
