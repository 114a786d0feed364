// A decided block as a decoded segment holds it until the segment is given out: the edges as
// the gaps between them in 32 bits, half the room of the positions themselves. Segments
// decoded ahead hold many blocks each, and there is one for every worker and one more, so
// this is most of what decoding ahead keeps. A block whose gaps do not all fit (positions
// far apart, or not in order) keeps its positions as they are.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "pc/detail/audio_front_end.h"

namespace pc::detail {

struct PackedDecided {
    std::int64_t first = 0;           // the first edge's position
    std::vector<std::uint32_t> gaps;  // from each edge to the next
    std::vector<std::int64_t> whole;  // the positions, where a gap does not fit
    std::size_t count = 0;            // edges
    std::vector<Decided::Step> steps;
    bool ended = false;
};

inline void pack(const Decided& in, PackedDecided& out) {
    const std::vector<std::int64_t>& fine = in.fine;
    out.count = fine.size();
    out.steps.assign(in.steps.begin(), in.steps.end());
    out.ended = in.ended;
    out.whole.clear();
    out.gaps.clear();
    if (fine.empty()) return;
    out.first = fine[0];
    out.gaps.resize(fine.size() - 1);
    bool fit = true;
    for (std::size_t i = 0; i + 1 < fine.size(); ++i) {
        const std::int64_t gap = fine[i + 1] - fine[i];
        fit &= gap >= 0 && gap <= std::numeric_limits<std::uint32_t>::max();
        out.gaps[i] = static_cast<std::uint32_t>(gap);
    }
    if (fit) return;
    out.gaps.clear();
    out.whole.assign(fine.begin(), fine.end());
}

inline void unpack(const PackedDecided& in, Decided& out) {
    out.fine.resize(in.count);
    if (in.count > 0 && in.whole.empty()) {
        std::int64_t at = in.first;
        out.fine[0] = at;
        for (std::size_t i = 1; i < in.count; ++i) out.fine[i] = at += in.gaps[i - 1];
    } else {
        out.fine.assign(in.whole.begin(), in.whole.end());
    }
    out.steps.assign(in.steps.begin(), in.steps.end());
    out.ended = in.ended;
}

}  // namespace pc::detail
