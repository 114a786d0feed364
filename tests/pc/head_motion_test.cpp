// The times at which the head meets a run of edges, worked out several at once, must be the
// ticks that the exact division gives one edge at a time: for the speeds of real images and
// the servo's, heads anywhere in their tick, runs of any length, and the dividends right at a
// multiple of the speed where an estimate of the quotient would round the wrong way. Runs
// that start at or behind the base or reach far beyond it take the one-at-a-time way.
#include "pc/detail/head_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using pc::Ticks;
using pc::detail::HeadMotion;

// ceil((ahead * k_osc_hz - base_rem) / speed) after the base, in 128 bits.
Ticks reference_time(const HeadMotion& m, std::uint64_t pos) {
    if (pos <= m.base_fine) return m.base_time;
    using Wide = unsigned __int128;
    const Wide need = Wide(pos - m.base_fine) * pc::k_osc_hz;
    if (need <= m.base_rem) return m.base_time;
    return m.base_time + static_cast<Ticks>((need - m.base_rem + m.speed - 1) / m.speed);
}

HeadMotion motion_of(Ticks time, std::uint64_t fine, std::uint64_t rem, std::uint64_t speed) {
    return {time, fine, rem, speed, pc::detail::Divider(speed)};
}

void expect_times(const HeadMotion& m, const std::vector<std::uint64_t>& positions) {
    std::vector<Ticks> times(positions.size() + 1, 7);  // one beyond: left alone
    pc::detail::times_at(m, positions.data(), positions.size(), times.data());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        ASSERT_EQ(times[i], m.time_at(positions[i])) << "edge " << i;
        ASSERT_EQ(times[i], reference_time(m, positions[i])) << "edge " << i;
    }
    EXPECT_EQ(times.back(), 7u);
}

TEST(HeadMotion, RunsOfEdgesGetTheTicksOfTheExactDivision) {
    std::mt19937_64 random(12);
    std::vector<std::uint64_t> speeds;
    for (const std::uint64_t rate : {8'000u, 11'025u, 22'050u, 44'100u, 48'000u, 96'000u, 192'000u})
        for (const double factor : {0.5, 0.97, 1.0, 1.0313, 1.5})
            speeds.push_back(static_cast<std::uint64_t>(static_cast<double>(rate << 16) * factor));
    speeds.push_back(1u << 11);  // the slowest taken several at a time
    speeds.push_back(3);         // and slower ones, one at a time
    for (const std::uint64_t speed : speeds) {
        SCOPED_TRACE(speed);
        for (int trial = 0; trial < 40; ++trial) {
            const HeadMotion m =
                motion_of(random() >> 8, random() >> 20, random() % pc::k_osc_hz, speed);
            // Half-waves of a few to some hundred samples, from just past the base to a
            // block or more beyond it; any count, so that the runs end between steps too.
            std::vector<std::uint64_t> run;
            std::uint64_t pos = m.base_fine + 1 + random() % (std::uint64_t{1} << 30);
            const std::size_t count = random() % 70;
            for (std::size_t i = 0; i < count; ++i) {
                run.push_back(pos);
                pos += random() % (std::uint64_t{300} << 16);
            }
            expect_times(m, run);
        }
        // A run whose first edge is due exactly on a multiple of the speed, or a tick's
        // fraction either side of it, where an estimate of the quotient rounds wrongly:
        // the remainder of the head's base is chosen for it.
        for (int trial = 0; trial < 30; ++trial) {
            std::uint64_t ahead = 0;
            std::uint64_t left = 0;
            do {
                ahead = 1 + random() % (std::uint64_t{1} << 35);
                left = (ahead * pc::k_osc_hz + speed - 1) % speed;
            } while (left < 1 || left + 1 >= pc::k_osc_hz);
            for (const std::uint64_t rem : {left - 1, left, left + 1}) {
                const HeadMotion m = motion_of(random() >> 8, random() >> 20, rem, speed);
                std::vector<std::uint64_t> run;
                for (std::uint64_t i = 0; i < 9; ++i)
                    run.push_back(m.base_fine + ahead + i * (std::uint64_t{20} << 16));
                expect_times(m, run);
            }
        }
    }
    // Dividends on a multiple of the speed exactly: a head with no remainder at a whole
    // number of samples per tick.
    const std::uint64_t speed = pc::k_osc_hz;  // one fine unit a tick
    std::vector<std::uint64_t> whole;
    for (std::uint64_t a = 1; a <= 40; ++a) whole.push_back(1000 + a);
    expect_times(motion_of(5, 1000, 0, speed), whole);
    expect_times(motion_of(5, 1000, 1, speed), whole);
    expect_times(motion_of(5, 1000, pc::k_osc_hz - 1, speed), whole);
}

TEST(HeadMotion, RunsAtTheBaseOrFarBeyondItAreTimedOneByOne) {
    const HeadMotion m = motion_of(1'000, std::uint64_t{1} << 40, 12'345, 44'100ull << 16);
    std::vector<std::uint64_t> at_base;  // the head's own position first, as after a wind
    for (std::uint64_t i = 0; i < 20; ++i) at_base.push_back(m.base_fine + i * 1'000'000);
    expect_times(m, at_base);
    std::vector<std::uint64_t> far;  // the last beyond the near range, the first within it
    for (std::uint64_t i = 0; i < 20; ++i)
        far.push_back(m.base_fine + 1 + i * (HeadMotion::k_near / 16));
    expect_times(m, far);
    std::vector<std::uint64_t> farther;  // all beyond it, up to the end of time
    for (std::uint64_t i = 0; i < 12; ++i)
        farther.push_back(m.base_fine + (HeadMotion::k_near << i));
    std::vector<Ticks> times(farther.size());
    pc::detail::times_at(m, farther.data(), farther.size(), times.data());
    for (std::size_t i = 0; i < farther.size(); ++i) EXPECT_EQ(times[i], m.time_at(farther[i]));
}

}  // namespace
