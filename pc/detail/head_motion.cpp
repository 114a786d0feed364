#include "pc/detail/head_motion.h"

#include "pc/detail/target_clones.h"

namespace pc::detail {

namespace {

constexpr std::size_t k_lanes = 8;
using Lanes = std::uint64_t __attribute__((vector_size(k_lanes * 8)));
using SignedLanes = std::int64_t __attribute__((vector_size(k_lanes * 8)));
using Reals = double __attribute__((vector_size(k_lanes * 8)));

// Positions beyond the base and within k_near of it: the quotient of the due ticks by the
// speed is estimated in double precision and then set right with one multiply and compare,
// which makes it exact. The dividend stays under 2^61, so at k_slowest or faster the
// quotient is under 2^50 and the estimate (a few units in the last place) off by one at most.
constexpr std::uint64_t k_slowest = std::uint64_t{1} << 11;
TOONWERK_TARGET_CLONES("arch=x86-64-v4", "avx2", "default")
void near_times(const HeadMotion& m, const std::uint64_t* positions, std::size_t count,
                Ticks* times) {
    const auto speed = static_cast<std::int64_t>(m.speed);
    const double inverse = 1.0 / static_cast<double>(m.speed);
    const std::uint64_t offset = m.speed - 1 - m.base_rem;  // need > base_rem: no wrap
    std::size_t i = 0;
    for (; i + k_lanes <= count; i += k_lanes) {
        Lanes pos;
        __builtin_memcpy(&pos, positions + i, sizeof pos);
        const Lanes due = (pos - m.base_fine) * k_osc_hz + offset;
        const Reals estimate =
            __builtin_convertvector(__builtin_convertvector(due, SignedLanes), Reals) * inverse;
        SignedLanes q = __builtin_convertvector(estimate, SignedLanes);
        const SignedLanes rest = __builtin_convertvector(due, SignedLanes) - q * speed;
        q += (rest >= speed) & 1;  // the comparisons give -1 where true
        q -= (rest < 0) & 1;
        const Lanes t = __builtin_convertvector(q, Lanes) + m.base_time;
        __builtin_memcpy(times + i, &t, sizeof t);
    }
    for (; i < count; ++i) times[i] = m.time_at(positions[i]);
}

}  // namespace

void times_at(const HeadMotion& motion, const std::uint64_t* positions, std::size_t count,
              Ticks* times) {
    // Ascending: the first and the last tell whether all lie just ahead of the base. A head at
    // its base has base_rem below k_osc_hz, so a position one fine unit ahead already needs
    // more than base_rem.
    if (count == 0) return;
    if (positions[0] <= motion.base_fine ||
        positions[count - 1] - motion.base_fine >= HeadMotion::k_near || motion.speed < k_slowest) {
        for (std::size_t i = 0; i < count; ++i) times[i] = motion.time_at(positions[i]);
        return;
    }
    near_times(motion, positions, count, times);
}

}  // namespace pc::detail
