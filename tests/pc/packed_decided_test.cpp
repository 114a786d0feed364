#include "pc/detail/packed_decided.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using pc::detail::Decided;
using pc::detail::PackedDecided;

// A block comes back as it went in, whether its gaps fit in 24 bits, in 32 or in neither
// (negative positions, a gap just at either limit, one past it, edges out of order, none at
// all), also when the buffers it is packed into and unpacked into held a larger block before.
TEST(PackedDecidedTest, GivesBackTheBlockAsItWasPacked) {
    constexpr std::int64_t k_max_gap = std::numeric_limits<std::uint32_t>::max();
    constexpr std::int64_t k_max_short_gap = PackedDecided::k_short_gap_limit - 1;
    const std::vector<std::vector<std::int64_t>> cases = {
        {},
        {-5'000'000},
        {-100, 150'000, 301'000, 301'000 + k_max_short_gap, 301'001 + k_max_short_gap},
        {7, 8 + k_max_short_gap, 9 + k_max_short_gap, 10 + k_max_short_gap},
        {-70'000, -3, 0, 65'536, 1'000'000'000},
        {10, 10 + k_max_gap, 20 + k_max_gap},
        {10, 11 + k_max_gap, 12 + k_max_gap},
        {500, 400, 600},
        {std::int64_t{1} << 40, (std::int64_t{1} << 40) + 7},
    };
    PackedDecided packed;
    Decided back;
    back.fine.assign(50, 9);
    for (const auto& fine : cases) {
        Decided in;
        in.fine = fine;
        in.steps = {{0, -12}, {static_cast<std::uint32_t>(fine.size()), 1'234'567'890'123}};
        in.ended = fine.size() % 2 == 1;
        pack(in, packed);
        unpack(packed, back);
        const std::string name = std::to_string(fine.size()) + " edges";
        EXPECT_EQ(back.fine, in.fine) << name;
        ASSERT_EQ(back.steps.size(), in.steps.size()) << name;
        for (std::size_t i = 0; i < in.steps.size(); ++i) {
            EXPECT_EQ(back.steps[i].end, in.steps[i].end) << name;
            EXPECT_EQ(back.steps[i].frontier, in.steps[i].frontier) << name;
        }
        EXPECT_EQ(back.ended, in.ended) << name;
    }
}

}  // namespace
