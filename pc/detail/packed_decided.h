// A decided block as a decoded segment holds it until the segment is given out: the edges as
// the gaps between them in 24 bits (under 256 samples at the processing rate, as within any
// signal), three eighths of the room of the positions themselves. Segments decoded ahead hold
// many blocks each, and there is one for every worker and two more, so this is most of what
// decoding ahead keeps. A block with a longer gap (a pause) keeps its gaps in 32 bits; one
// whose gaps do not fit those either (positions far apart, or not in order) keeps its
// positions as they are.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "pc/detail/audio_front_end.h"

namespace pc::detail {

struct PackedDecided {
    static constexpr std::int64_t k_short_gap_limit = std::int64_t{1} << 24;

    std::int64_t first = 0;  // the first edge's position
    std::vector<std::uint8_t>
        short_gaps;                   // from each edge to the next, 3 bytes each (and one more)
    std::vector<std::uint32_t> gaps;  // the same, where one of them does not fit 3 bytes
    std::vector<std::int64_t> whole;  // the positions, where a gap does not fit 32 bits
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
    out.short_gaps.clear();
    if (fine.empty()) return;
    out.first = fine[0];
    const std::size_t n = fine.size() - 1;
    // Three bytes a gap, written four at a time: the byte after the last is room for that.
    out.short_gaps.resize(3 * n + 1);
    std::uint8_t* at = out.short_gaps.data();
    bool short_fit = true;
    for (std::size_t i = 0; i < n; ++i, at += 3) {
        const std::int64_t gap = fine[i + 1] - fine[i];
        short_fit &= gap >= 0 && gap < PackedDecided::k_short_gap_limit;
        const auto bits = static_cast<std::uint32_t>(gap);
        std::memcpy(at, &bits, sizeof bits);
    }
    if (short_fit) return;
    out.short_gaps.clear();
    out.gaps.resize(n);
    bool fit = true;
    for (std::size_t i = 0; i < n; ++i) {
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
    if (in.count > 0 && !in.short_gaps.empty()) {
        std::int64_t at = in.first;
        out.fine[0] = at;
        const std::uint8_t* gap = in.short_gaps.data();
        for (std::size_t i = 1; i < in.count; ++i, gap += 3) {
            std::uint32_t bits;
            std::memcpy(&bits, gap, sizeof bits);
            out.fine[i] = at += bits & 0xff'ffffu;
        }
    } else if (in.count > 0 && in.whole.empty()) {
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
