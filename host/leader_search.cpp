#include "host/leader_search.h"

#include <algorithm>
#include <limits>

#include "pc/types.h"

namespace host {

namespace {

// A half-wave of the 2400 Hz tone lasts 208 us, one of the 1200 Hz tone 417 us; the deck's
// speed servo keeps them near that.
constexpr pc::Ticks k_shortest = pc::ticks_from_us(150);
constexpr pc::Ticks k_longest = pc::ticks_from_us(280);
constexpr pc::Ticks k_long_shortest = pc::ticks_from_us(330);
constexpr pc::Ticks k_long_longest = pc::ticks_from_us(520);

}  // namespace

std::optional<double> first_leader_s(const std::string& recording, pc::ChannelSelect channel,
                                     double min_seconds) {
    pc::TapeDeck deck;
    if (deck.insert(recording, channel) || deck.live_input()) return std::nullopt;
    const auto wanted = static_cast<long>(min_seconds * 4800.0);  // half-waves
    pc::Ticks now = 0;
    bool level = deck.input_bit(now);
    pc::Ticks edge = 0, run_start = 0;
    long run = 0;
    while (!deck.at_end(now)) {
        const pc::Ticks next = deck.stable_until(now);
        if (next == std::numeric_limits<pc::Ticks>::max()) break;  // no change ever again
        now = std::max(next, now + 1);
        if (deck.input_bit(now) == level) continue;
        level = !level;
        const pc::Ticks half_wave = now - edge;
        if (half_wave >= k_shortest && half_wave <= k_longest) {
            if (run++ == 0) run_start = edge;
        } else {
            // A leader ends in the first start bit, a half-wave of the 1200 Hz tone. Before
            // its first leader the deck plays as recorded: virtual time is tape time.
            if (run >= wanted && half_wave >= k_long_shortest && half_wave <= k_long_longest)
                return pc::seconds_from_ticks(run_start);
            run = 0;
        }
        edge = now;
    }
    return std::nullopt;
}

}  // namespace host
