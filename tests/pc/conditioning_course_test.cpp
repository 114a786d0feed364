// The courses of the conditioning parts (the click limiter, the FIR stages of the decimation and
// the band-pass, the treble equaliser): two copies fed the same signal, one started a block or
// two later, come to the same course, and from there they give the same output, sample for
// sample; copies whose states differ (not yet settled, or fed one sample otherwise) write
// different courses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "pc/detail/front_end/click_limiter.h"
#include "pc/detail/front_end/course.h"
#include "pc/detail/front_end/fir.h"
#include "pc/detail/front_end/treble_equaliser.h"

namespace {

using pc::detail::front_end::CentredFir;
using pc::detail::front_end::ClickLimiter;
using pc::detail::front_end::Course;
using pc::detail::front_end::TrebleEqualiser;

constexpr std::size_t k_block = 16'384;  // input frames between the starts of two copies
constexpr std::size_t k_step = 512;      // input frames the front end conditions at a time

enum class Shape { square, sine };

// A recording at `rate`: data (random bits: two 2400 Hz periods or one 1200 Hz period), hiss
// alone, a leader, then data again whose level falls to 40 % at 2.8 s; hiss throughout. The
// 2400 Hz periods have `short_level` of the 1200 Hz ones' amplitude. With `clicks`, every 50 ms
// alternately a spike at full scale and a smooth bump of 250 us.
std::vector<float> recording(int rate, Shape shape, float short_level, bool clicks) {
    struct HalfWave {
        double start, length;
        float amplitude;  // signed; 0: hiss alone
    };
    std::mt19937 random(11);
    std::vector<HalfWave> waves;
    double t = 0.0;
    float sign = 1.0f;
    const auto period = [&](double hz) {
        const float level = (t < 2.8 ? 0.5f : 0.2f) * (hz > 2000 ? short_level : 1.0f);
        for (int i = 0; i < 2; ++i, sign = -sign, t += 0.5 / hz)
            waves.push_back({t, 0.5 / hz, sign * level});
    };
    const auto data = [&](double until) {
        while (t < until) {
            if (random() % 2) {
                period(2400);
                period(2400);
            } else {
                period(1200);
            }
        }
    };
    data(1.0);
    waves.push_back({t, 0.2, 0.0f});
    t += 0.2;
    while (t < 1.6) period(2400);
    data(4.0);

    std::normal_distribution<float> hiss(0.0f, 0.01f);
    std::vector<float> x(static_cast<std::size_t>(t * rate));
    std::size_t w = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double at = static_cast<double>(i) / rate;
        while (w + 1 < waves.size() && waves[w + 1].start <= at) ++w;
        const HalfWave& h = waves[w];
        const double phase = std::clamp((at - h.start) / h.length, 0.0, 1.0);
        const double form = shape == Shape::sine ? std::sin(std::numbers::pi * phase) : 1.0;
        x[i] = h.amplitude * static_cast<float>(form) + hiss(random);
    }
    if (clicks) {
        const auto spike = std::max<std::size_t>(1, static_cast<std::size_t>(50e-6 * rate));
        const auto bump = static_cast<std::size_t>(250e-6 * rate);
        const auto every = static_cast<std::size_t>(0.05 * rate);
        for (std::size_t at = every / 3, n = 0; at + bump < x.size(); at += every, ++n) {
            if (n % 2 == 0) {
                const float v = x[at] > 0.0f ? -0.95f : 0.95f;
                std::fill_n(x.begin() + static_cast<std::ptrdiff_t>(at), spike, v);
            } else {
                for (std::size_t i = 0; i < bump; ++i)
                    x[at + i] += 0.25f * static_cast<float>(
                                             0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / bump));
            }
        }
    }
    return x;
}

// A part as the front end drives it: started afresh, then fed a step at a time.
template <class Part>
struct Driver {
    std::function<void(Part&)> reset;
    std::function<void(Part&, std::span<const float>, std::vector<float>&)> feed;
};

Course course_of(const auto& part) {
    Course c;
    part.write_course(c);
    return c;
}

struct Pair {
    std::vector<bool> equal;         // after each step of the later copy: the courses are the same
    std::vector<std::size_t> end_b;  // and where its output ended
    std::vector<float> out_a, out_b;
};

// Copy a takes `x` from its start, copy b (reset `offset` samples later) takes `x_b` from
// there, both in steps of `step` samples.
template <class Part>
Pair run_pair(const Driver<Part>& d, const std::vector<float>& x, const std::vector<float>& x_b,
              std::size_t step, std::size_t offset) {
    Part a, b;
    Pair r;
    d.reset(a);
    std::size_t at = 0;
    for (; at < offset; at += step) d.feed(a, {x.data() + at, step}, r.out_a);
    d.reset(b);
    for (; at + step <= x.size(); at += step) {
        d.feed(a, {x.data() + at, step}, r.out_a);
        d.feed(b, {x_b.data() + at, step}, r.out_b);
        r.equal.push_back(course_of(a) == course_of(b));
        r.end_b.push_back(r.out_b.size());
    }
    return r;
}

// The courses of the copies are the same from some step on, at step `settled` at the latest,
// after every step; and from the first such step on the outputs (`per_output` input samples
// each) are the same, for at least a second of input: a value that is left out of a course
// but still differs between the copies shows there.
void expect_settled(const Pair& r, std::size_t offset, std::size_t settled, std::size_t per_output,
                    int rate, const std::string& what) {
    ASSERT_GT(r.equal.size(), settled) << what;
    const auto first =
        static_cast<std::size_t>(std::find(r.equal.begin(), r.equal.end(), true) - r.equal.begin());
    ASSERT_LE(first, settled) << what;
    const auto first_unequal =
        std::find(r.equal.begin() + static_cast<std::ptrdiff_t>(first), r.equal.end(), false);
    EXPECT_EQ(first_unequal, r.equal.end())
        << what << ": courses differ after step " << first_unequal - r.equal.begin();
    const std::size_t shift = offset / per_output;
    const std::size_t from = r.end_b[first];
    const std::size_t to = std::min(r.out_b.size(), r.out_a.size() - shift);
    ASSERT_GT(to, from + static_cast<std::size_t>(rate) / per_output) << what;
    for (std::size_t i = from; i < to; ++i)
        ASSERT_EQ(r.out_a[i + shift], r.out_b[i]) << what << ": output " << i;
}

// `x` with one sample changed a little (for a copy whose state then differs).
std::vector<float> nudged(std::vector<float> x, std::size_t at) {
    x[at] += 1e-3f;
    return x;
}

TEST(ConditioningCourse, ClickLimiterCopiesSettleAndDifferWhereTheirStatesDo) {
    struct Case {
        int rate;
        Shape shape;
        std::size_t blocks;
    };
    // 44.1 and 48 kHz fill low-passed clicks in; at 96 kHz only spikes are held over.
    for (const Case c : {Case{44'100, Shape::square, 1}, Case{44'100, Shape::sine, 2},
                         Case{48'000, Shape::sine, 1}, Case{96'000, Shape::square, 2}}) {
        const std::string what = std::to_string(c.rate) + " Hz, " +
                                 (c.shape == Shape::sine ? "sine" : "square") + ", " +
                                 std::to_string(c.blocks) + " blocks";
        const std::vector<float> x = recording(c.rate, c.shape, 1.0f, true);
        const Driver<ClickLimiter> d{
            [&](ClickLimiter& p) { p.reset(static_cast<std::uint32_t>(c.rate)); },
            [](ClickLimiter& p, std::span<const float> in, std::vector<float>& out) {
                std::vector<float> s(in.begin(), in.end());
                if (!p.passes(s)) p.process(s);
                out.insert(out.end(), s.begin(), s.end());
            }};
        const std::size_t offset = c.blocks * k_block;
        const std::size_t settled = static_cast<std::size_t>(c.rate) / 2 / k_step;  // 0.5 s
        const Pair same = run_pair(d, x, x, k_step, offset);
        EXPECT_FALSE(same.equal.front()) << what << ": the envelope is not known yet";
        expect_settled(same, offset, settled, 1, c.rate, what);
        // The last sample of a step otherwise (a spike after it is held at its level), after
        // the copies had settled.
        const std::size_t at = offset + 3 * c.rate / 2 / k_step * k_step;
        const Pair r = run_pair(d, x, nudged(x, at - 1), k_step, offset);
        EXPECT_FALSE(r.equal[(at - offset) / k_step - 1]) << what;
    }
}

// Copies of one settled click limiter, each fed two steps with a sample a little otherwise or a
// stretch louder (too long for a click) and then the same 0.1 s, a spike or a smooth bump
// coming in the step after the two: where their courses after the two steps are the same, so is all
// they give after them (the envelope of both steps and the sample held over a spike count there);
// and a sample the limiter looks at no more leaves the course as it was.
TEST(ConditioningCourse, ClickLimiterCopiesOfTheSameCourseGiveTheSameOutput) {
    const auto feed = [](ClickLimiter& p, std::span<const float> in) {
        std::vector<float> out;
        for (std::size_t k = 0; k + k_step <= in.size(); k += k_step) {
            std::vector<float> s(in.begin() + static_cast<std::ptrdiff_t>(k),
                                 in.begin() + static_cast<std::ptrdiff_t>(k + k_step));
            if (!p.passes(s)) p.process(s);
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    };
    for (const int rate : {44'100, 96'000}) {
        const std::vector<float> x = recording(rate, Shape::sine, 1.0f, true);
        // The clicks of recording(): every 50 ms from a sixth of it on, spikes and bumps in turn.
        const auto every = static_cast<std::size_t>(0.05 * rate);
        for (const std::size_t n : {20, 21}) {
            const std::size_t click = every / 3 + n * every;
            const std::size_t at = click / k_step * k_step - 2 * k_step;  // the two steps
            ClickLimiter settled;
            settled.reset(static_cast<std::uint32_t>(rate));
            feed(settled, {x.data(), at});
            const std::size_t future = static_cast<std::size_t>(rate) / 10 / k_step * k_step;
            const std::span<const float> two{x.data() + at, 2 * k_step};
            const std::span<const float> after{x.data() + at + 2 * k_step, future};
            ClickLimiter a = settled;
            feed(a, two);
            const Course course = course_of(a);
            const std::vector<float> out = feed(a, after);
            int same = 0, other = 0;
            for (std::size_t i = 0; i + 12 < 2 * k_step; i += 3) {
                for (const std::size_t length : {1, 12}) {
                    std::vector<float> y(two.begin(), two.end());
                    const float by = length == 1 ? 1e-3f : 0.3f;
                    for (std::size_t j = i; j < i + length; ++j) y[j] += by;
                    ClickLimiter b = settled;
                    feed(b, y);
                    if (!(course_of(b) == course)) {
                        ++other;
                        continue;
                    }
                    ++same;
                    ASSERT_EQ(feed(b, after), out)
                        << rate << " Hz, click at " << click << ": " << length << " samples from "
                        << i << " otherwise";
                }
            }
            EXPECT_GT(same, 0) << rate << " Hz";
            EXPECT_GT(other, 0) << rate << " Hz";
        }
    }
}

TEST(ConditioningCourse, FirCopiesSettleAndDifferOnlyWhileTheirInputsStillCount) {
    struct Case {
        const char* name;
        std::vector<float> taps;
        int step;
        int rate;         // of the filter's input
        std::size_t per;  // input frames of the front end per input sample of the filter
        std::size_t blocks;
    };
    const Case cases[] = {
        {"2:1 at 44.1 kHz", pc::detail::front_end::half_band_taps(44'100), 2, 44'100, 1, 1},
        {"2:1 at 22.05 kHz", pc::detail::front_end::half_band_taps(22'050), 2, 22'050, 2, 2},
        {"2:1 at 96 kHz", pc::detail::front_end::half_band_taps(96'000), 2, 96'000, 1, 2},
        {"band-pass at 11.025 kHz", pc::detail::front_end::band_pass_taps(11'025), 1, 11'025, 4, 1},
    };
    for (const Case& c : cases) {
        for (const Shape shape : {Shape::square, Shape::sine}) {
            const std::string what =
                std::string(c.name) + (shape == Shape::sine ? ", sine" : ", square");
            const std::vector<float> x = recording(c.rate, shape, 1.0f, false);
            const Driver<CentredFir> d{[&](CentredFir& p) { p.design(c.taps, c.step); },
                                       [](CentredFir& p, std::span<const float> in,
                                          std::vector<float>& out) { p.push(in, out); }};
            const std::size_t step = k_step / c.per;
            const std::size_t offset = c.blocks * k_block / c.per;
            // A filter knows nothing older than its taps reach: it has settled after a step.
            expect_settled(run_pair(d, x, x, step, offset), offset, 1,
                           static_cast<std::size_t>(c.step), c.rate, what);
            // A sample otherwise counts while an output still to come takes it, and only then.
            const std::size_t at = offset + static_cast<std::size_t>(c.rate) / step * step;
            const Pair r = run_pair(d, x, nudged(x, at - 1), step, offset);
            const std::size_t k = (at - offset) / step - 1;
            EXPECT_FALSE(r.equal[k]) << what;
            EXPECT_TRUE(r.equal[k + 1]) << what;
        }
    }
}

TEST(TrebleEqualiserCourse, CopiesSettleFromTheDataAfterALeaderAndDifferWhereTheirStatesDo) {
    constexpr int k_rate = 11'025;  // the front end's rate for a 44.1 kHz tape
    constexpr std::size_t k_per = 4;
    constexpr std::size_t step = k_step / k_per;
    for (const Shape shape : {Shape::square, Shape::sine}) {
        for (const std::size_t blocks : {1u, 2u}) {
            const std::string what = std::string(shape == Shape::sine ? "sine" : "square") + ", " +
                                     std::to_string(blocks) + " blocks";
            // The treble lost: the gain lifts it, so the tilt takes part in the output.
            const std::vector<float> x = recording(k_rate, shape, 0.3f, false);
            float top_gain = 0.0f;
            const Driver<TrebleEqualiser> d{
                [](TrebleEqualiser& p) { p.design(k_rate); },
                [&](TrebleEqualiser& p, std::span<const float> in, std::vector<float>& out) {
                    p.push(in, out);
                    top_gain = std::max(top_gain, p.gain());
                }};
            const std::size_t offset = blocks * k_block / k_per;
            // The means start afresh with the first pair of runs after the leader (1.2 .. 1.6 s);
            // each copy knew other runs before it.
            const std::size_t settled = (static_cast<std::size_t>(1.7 * k_rate) - offset) / step;
            const Pair same = run_pair(d, x, x, step, offset);
            EXPECT_FALSE(same.equal.front()) << what << ": the means are not known yet";
            expect_settled(same, offset, settled, 1, k_rate, what);
            EXPECT_GT(top_gain, 0.5f) << what;
            // A sample otherwise, after the copies had settled.
            const std::size_t at = static_cast<std::size_t>(2.5 * k_rate) / step * step;
            const Pair r = run_pair(d, x, nudged(x, at - 3), step, offset);
            EXPECT_FALSE(r.equal[(at - offset) / step - 1]) << what;
        }
    }
}

}  // namespace
