// The courses of the parts from the comparator on (the comparator and its mirror, the
// crossing check, the edge decisions). Two chains of them, one started one or two decoding
// blocks after the other, come to the same course for every part within half a second of
// tape; so does a copy of a chain once a disturbed stretch lies behind it. From the first
// step after which a part's course and those of the parts before it match, the two give the
// same output to the end. Where the states differ, so do the courses.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "pc/detail/front_end/comparator.h"
#include "pc/detail/front_end/course.h"
#include "pc/detail/front_end/crossing_check.h"
#include "pc/detail/front_end/edge_decisions.h"

namespace {

using pc::detail::front_end::Comparator;
using pc::detail::front_end::Course;
using pc::detail::front_end::CrossingCheck;
using pc::detail::front_end::EdgeDecisions;
using pc::detail::front_end::RawEdge;

constexpr std::uint32_t k_rate = 11025;      // 44.1 kHz decimated by 4
constexpr std::int64_t k_block = 16384 / 4;  // a decoding block, at this rate
constexpr std::size_t k_step = 512 / 4;      // the front end's step

// Bits at 1200 baud (a one two waves of 2400 Hz, a zero one of 1200 Hz) with hiss; at 2 s
// the level falls to a third, from 2.6 s a gap of hiss only, from 2.8 s a leader and bits
// again. Half sines or square waves.
std::vector<float> tape(bool square, unsigned seed, double seconds = 4.0) {
    std::vector<float> y(static_cast<std::size_t>(seconds * k_rate));
    std::mt19937 random(seed);
    std::normal_distribution<float> hiss(0.0f, 0.01f);
    std::bernoulli_distribution bit(0.5);
    double phase = 0.0, hz = 2400.0, bit_end = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double t = static_cast<double>(i) / k_rate;
        if (t >= bit_end) {
            hz = t >= 2.8 && t < 3.0 ? 2400.0 : (bit(random) ? 2400.0 : 1200.0);
            bit_end += 1.0 / 1200.0;
        }
        phase += 2.0 * std::numbers::pi * hz / k_rate;
        const float wave = static_cast<float>(std::sin(phase));
        const float shape = square ? (wave < 0.0f ? -1.0f : 1.0f) : wave;
        const float amplitude = t < 2.0 ? 0.5f : (t >= 2.6 && t < 2.8 ? 0.0f : 0.17f);
        y[i] = amplitude * shape + hiss(random);
    }
    return y;
}

// The parts as the front end links them, the band-pass's input taken as its output.
struct Chain {
    Comparator comparator, mirror;
    CrossingCheck check;
    EdgeDecisions decisions;
    std::int64_t reported = 0;
    // The last step's output.
    std::vector<RawEdge> raw;
    std::vector<bool> crosses;
    std::vector<std::int64_t> decided;
    bool output = false;  // after the decided edges

    Chain() {
        comparator.reset(k_rate);
        mirror.reset(k_rate);
        check.reset(k_rate);
        decisions.reset(k_rate);
    }
    void step(std::span<const float> y, bool end = false) {
        raw.clear();
        comparator.process(y, raw);
        if (end) comparator.flush(raw);
        std::vector<float> means;
        comparator.means_since(reported, means);
        reported = comparator.chunks_known();
        check.push(y);
        crosses.clear();
        mirror.follow(comparator.progress(), means);
        for (const RawEdge& e : raw) {
            crosses.push_back(check.crosses_near(e.fine));
            if (crosses.back()) decisions.take(e);
        }
        decided.clear();
        decisions.advance(mirror, end, decided);
        output ^= decided.size() % 2 == 1;
    }
    void set_output(bool state) {
        output = state;
        decisions.set_output(state);
    }
    // Started where the output is `state` (as the front end starts its parts).
    void start_at(bool state) {
        output = state;
        comparator.set_state(state);
        mirror.set_state(state);
        decisions.set_output(state);
    }
};

template <class Part>
Course course_of(const Part& part) {
    Course c;
    part.write_course(c);
    return c;
}

enum Part { comparator, mirror, check, decisions, k_parts };
const char* const k_names[] = {"comparator", "mirror", "crossing check", "edge decisions"};

std::array<Course, k_parts> courses(const Chain& c) {
    return {course_of(c.comparator), course_of(c.mirror), course_of(c.check),
            course_of(c.decisions)};
}

// Part p's output of the last step, positions moved by `shift` samples.
std::vector<std::int64_t> output(const Chain& c, int p, std::int64_t shift) {
    const std::int64_t fine = shift << 16;
    std::vector<std::int64_t> o;
    switch (p) {
        case comparator:
            for (const RawEdge& e : c.raw) {
                o.push_back(e.fine + fine);
                o.push_back(static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(e.peak)));
            }
            o.push_back(c.comparator.frontier() + fine);
            o.push_back(c.comparator.state());
            o.push_back((c.comparator.first_chunk_known() - c.comparator.chunks_known()));
            break;
        case mirror: {
            const std::int64_t known = c.mirror.chunks_known();
            o.push_back(c.mirror.frontier() + fine);
            o.push_back(c.mirror.state());
            for (const std::int64_t back : {4, 100})
                o.push_back(std::bit_cast<std::uint32_t>(c.mirror.mean_level(known - back, known)));
            break;
        }
        case check: o.assign(c.crosses.begin(), c.crosses.end()); break;
        case decisions:
            for (const std::int64_t e : c.decided) o.push_back(e + fine);
            o.push_back(c.decisions.frontier(c.mirror) + fine);
            break;
    }
    return o;
}

// Two chains on the same samples, the second's positions `shift` samples behind: from the
// first step after which a part's course and those of the parts before it (which give it its
// input) are equal, they stay equal and the part gives the same output.
struct Pair {
    std::int64_t shift;
    std::array<std::int64_t, k_parts> same_from{-1, -1, -1, -1};
    std::array<bool, k_parts> differed{};  // the outputs, before the courses were the same

    bool compare(const Chain& a, const Chain& b, std::size_t at) {
        const auto ca = courses(a), cb = courses(b);
        bool before_same = true;
        for (int p = 0; p < k_parts; ++p) {
            if (same_from[p] < 0 && output(a, p, 0) != output(b, p, shift)) differed[p] = true;
            if (same_from[p] < 0 && before_same && ca[p] == cb[p])
                same_from[p] = static_cast<std::int64_t>(at);
            if (same_from[p] >= 0 && ca[p] != cb[p]) {
                ADD_FAILURE() << k_names[p] << ": the course differs again at sample " << at;
                return false;
            }
            if (same_from[p] >= 0 && same_from[p] < static_cast<std::int64_t>(at) &&
                output(a, p, 0) != output(b, p, shift)) {
                ADD_FAILURE() << k_names[p] << ": the course was the same from sample "
                              << same_from[p] << ", the output differs at sample " << at;
                return false;
            }
            before_same = before_same && same_from[p] >= 0;
        }
        return true;
    }
};

std::span<const float> step_at(const std::vector<float>& y, std::size_t at) {
    return {y.data() + at, std::min(k_step, y.size() - at)};
}

TEST(FrontEndCourse, CopiesStartedBlocksApartComeToOneCourseAndThenGiveOneOutput) {
    for (const bool square : {false, true})
        for (const std::int64_t blocks : {1, 2}) {
            SCOPED_TRACE(std::string(square ? "square" : "sine") + ", " + std::to_string(blocks) +
                         " block(s) later");
            const std::vector<float> y = tape(square, 7);
            const std::int64_t late = blocks * k_block;
            Chain early, later;
            Pair pair{late};
            std::size_t edges = 0;
            for (std::size_t at = 0; at < y.size(); at += k_step) {
                const bool end = at + k_step >= y.size();
                if (static_cast<std::int64_t>(at) == late) later.start_at(early.output);
                // The later decisions' output is their start's turned by every edge they
                // kept; where the warm-up kept one more or fewer, it is the other level (and
                // their course says so). Set once they have warmed up, as a seam would.
                if (at == static_cast<std::size_t>(late) + 20 * k_step)  // a quarter second
                    later.set_output(early.output);
                early.step(step_at(y, at), end);
                if (static_cast<std::int64_t>(at) < late) continue;
                later.step(step_at(y, at), end);
                edges += later.decided.size();
                ASSERT_TRUE(pair.compare(early, later, at));
            }
            for (int p = 0; p < k_parts; ++p) {
                ASSERT_GE(pair.same_from[p], 0) << k_names[p];
                EXPECT_LE(pair.same_from[p], late + k_rate / 2) << k_names[p];
            }
            EXPECT_GT(edges, 6000u);
        }
}

// A copy of a chain fed a disturbed stretch, then the same samples again: its parts come
// back to the original's course, and not before their outputs are the same again. (A
// disturbance that drops an edge leaves the decisions' output at the other level, and their
// course says so: it is set as at a seam.)
TEST(FrontEndCourse, ACopyDisturbedForAWhileMatchesOnlyOnceItWillGiveTheSameOutput) {
    const std::vector<float> y = tape(false, 7);
    constexpr std::size_t k_from = 128 * 80;  // 0.93 s, in a tone at full level
    struct Case {
        const char* what;
        std::size_t length;  // samples disturbed from k_from on
        float (*disturb)(float);
    };
    const Case cases[] = {
        {"a click", 1, [](float v) { return v < 0.0f ? 1.5f : -1.5f; }},
        {"a dropout", 220, [](float) { return 0.0f; }},
        {"a louder stretch", 550, [](float v) { return 2.0f * v; }},
        {"a softer stretch", 550, [](float v) { return 0.25f * v; }},
        {"a turned phase", 30, [](float v) { return -v; }},
        {"an offset", 2000, [](float v) { return v + 0.2f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> disturbed = y;
        for (std::size_t i = k_from; i < k_from + c.length; ++i) disturbed[i] = c.disturb(y[i]);
        Chain original;
        for (std::size_t at = 0; at < k_from; at += k_step) original.step(step_at(y, at));
        Chain copy = original;
        Pair pair{0};
        for (std::size_t at = k_from; at < y.size(); at += k_step) {
            const bool end = at + k_step >= y.size();
            if (at == k_from + c.length / k_step * k_step + 20 * k_step)  // as a seam would
                copy.set_output(original.output);
            original.step(step_at(y, at), end);
            copy.step(step_at(disturbed, at), end);
            ASSERT_TRUE(pair.compare(original, copy, at));
        }
        EXPECT_TRUE(pair.differed[comparator]);
        for (int p = 0; p < k_parts; ++p) {
            EXPECT_GE(pair.same_from[p], static_cast<std::int64_t>(k_from)) << k_names[p];
            EXPECT_LT(pair.same_from[p], static_cast<std::int64_t>(k_from) + k_rate) << k_names[p];
        }
    }
}

TEST(FrontEndCourse, CoursesDifferWhereTheStatesDo) {
    const std::vector<float> y = tape(false, 7), other = tape(false, 8);
    const std::int64_t late = k_block;
    const std::int64_t seam = late + k_rate;  // well past the warm-up
    // A chain fed `feed` from `from` to `to`, started at the output that one started at 0
    // has at `from`.
    const auto run = [&](const std::vector<float>& feed, std::int64_t from, std::int64_t to) {
        Chain c;
        if (from > 0) {
            Chain before;
            for (std::int64_t at = 0; at < from; at += static_cast<std::int64_t>(k_step))
                before.step({feed.data() + at, k_step});
            c.start_at(before.output);
        }
        for (std::int64_t at = from; at < to; at += static_cast<std::int64_t>(k_step))
            c.step({feed.data() + at, k_step});
        return c;
    };
    const Chain reference = run(y, 0, seam);
    const auto same = courses(reference);
    ASSERT_EQ(courses(run(y, late, seam)), same);
    struct Case {
        const char* what;
        Chain chain;
        std::array<bool, k_parts> differ;
    };
    Chain level = run(y, late, seam), state = run(y, late, seam), glitch = run(y, late, seam);
    Chain spike = run(y, late, seam);
    level.comparator.set_level(0.01f);
    state.comparator.set_state(!state.comparator.state());
    state.mirror.set_state(!state.mirror.state());
    glitch.decisions.take({glitch.comparator.frontier() + (1 << 16), 0.1f});
    // The crossing check alone with a spike in the samples that it still looks at.
    std::vector<float> spiked = y;
    const auto spike_at = static_cast<std::size_t>(seam - 3000);
    spiked[spike_at] = y[spike_at] < 0.0f ? 2.0f : -2.0f;
    spike.check.reset(k_rate);
    for (std::int64_t at = late; at < seam; at += static_cast<std::int64_t>(k_step))
        spike.check.push({spiked.data() + at, k_step});
    Case cases[] = {
        {"not yet come together", run(y, seam - 2 * k_step, seam), {true, true, true, true}},
        {"another signal", run(other, late, seam), {true, true, true, true}},
        {"the potentiometer turned", std::move(level), {true, false, false, false}},
        {"the comparator's state changed", std::move(state), {true, true, false, false}},
        {"a spike 3000 samples back", std::move(spike), {false, false, true, false}},
        {"a raw edge more", std::move(glitch), {false, false, false, true}},
    };
    for (const Case& c : cases) {
        const auto got = courses(c.chain);
        for (int p = 0; p < k_parts; ++p)
            EXPECT_EQ(got[p] != same[p], c.differ[p]) << c.what << ": " << k_names[p];
    }
}

}  // namespace

// The envelope outlasts every chunk still known: after a silence longer than those, two
// tones that ended at different levels (their last half-wave alike) leave comparators whose
// thresholds differ, and a faint tone then switches one and not the other.
TEST(FrontEndCourse, TheComparatorsEnvelopeCountsThroughASilence) {
    constexpr std::size_t k_tone = 17 * k_step, k_silence = 18 * k_step, k_faint = 4 * k_step;
    std::vector<float> y(k_tone + k_silence + k_faint, 0.0f);
    for (std::size_t i = 0; i < y.size(); ++i) {
        const float wave =
            static_cast<float>(std::sin(2.0 * std::numbers::pi * 1200.0 * i / k_rate));
        y[i] = i < k_tone ? 0.5f * wave : (i < k_tone + k_silence ? 0.0f : 2e-5f * wave);
    }
    std::vector<float> louder = y;
    for (std::size_t i = k_tone - 40; i < k_tone - 10; ++i) louder[i] *= 1.8f;
    Comparator a, b;
    a.reset(k_rate);
    b.reset(k_rate);
    std::vector<RawEdge> raw_a, raw_b;
    for (std::size_t at = 0; at < k_tone + k_silence; at += k_step) {
        a.process(step_at(y, at), raw_a);
        b.process(step_at(louder, at), raw_b);
    }
    EXPECT_NE(course_of(a), course_of(b));
    raw_a.clear();
    raw_b.clear();
    for (std::size_t at = k_tone + k_silence; at < y.size(); at += k_step) {
        a.process(step_at(y, at), raw_a);
        b.process(step_at(louder, at), raw_b);
    }
    EXPECT_NE(raw_a.size(), raw_b.size());
}
