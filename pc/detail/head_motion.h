// The tape head's motion between two changes of it, and the times at which it meets edges.
//
// The head's position is kept in fine units (1/65536 sample). From its base on it is a pure
// function of virtual time:
//
//   fine(t) = base_fine + ((t - base_time) * speed + base_rem) / k_osc_hz
//
// so the first time it reaches a position is a division by `speed`, exact to the tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "pc/detail/divider.h"
#include "pc/types.h"

namespace pc::detail {

// A time the head never reaches (a position beyond what the clock can count, a stopped motor).
inline constexpr Ticks k_never = std::numeric_limits<Ticks>::max();

struct HeadMotion {
    Ticks base_time = 0;
    std::uint64_t base_fine = 0;
    std::uint64_t base_rem = 0;  // below k_osc_hz
    std::uint64_t speed = 1;     // fine units a second
    Divider step;                // by `speed`

    // The first time at which the (running) head reaches fine position `pos`.
    Ticks time_at(std::uint64_t pos) const {
        if (pos <= base_fine) return base_time;
        const std::uint64_t ahead = pos - base_fine;
        if (ahead < k_near) {  // the usual case: well within 64 bits
            const std::uint64_t need = ahead * k_osc_hz;
            if (need <= base_rem) return base_time;
            const std::uint64_t due = need - base_rem + speed - 1;
            return base_time + step.quotient(due);
        }
        using Wide = unsigned __int128;
        const Wide need = Wide(ahead) * k_osc_hz;
        if (need <= base_rem) return base_time;
        const Wide dt = (need - base_rem + speed - 1) / speed;
        return dt >= Wide(k_never - base_time) ? k_never : base_time + static_cast<Ticks>(dt);
    }

    static constexpr std::uint64_t k_near = std::uint64_t{1} << 36;  // fine units ahead
};

// time_at() of `count` ascending positions at once, into `times`: the same ticks, several
// edges a step where the positions lie just ahead of the base (the usual case).
void times_at(const HeadMotion& motion, const std::uint64_t* positions, std::size_t count,
              Ticks* times);

}  // namespace pc::detail
