// The multiplying divider must give the quotient of a division instruction for every
// dividend: checked against `/` at the boundaries where rounding would show (around each
// multiple of the divisor, the top of the range) for divisors from 1 to 2^64 - 1, among them
// the sample steps and port-read costs it serves; and the short way for small dividends.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pc/detail/divider.h"

namespace {

using pc::detail::Divider;

TEST(Divider, QuotientsEqualTheDivisionInstruction) {
    std::vector<std::uint64_t> divisors = {1, 2, 3, 5, 7, 10, 12, 135, 287, 1000, 14'318'180,
                                           44'100ull << 16, 48'000ull << 16, 8'000ull << 16,
                                           384'000ull << 16, 22'050ull << 16, 1ull << 32,
                                           (1ull << 32) + 1, 0x7fff'ffff'ffff'ffffull,
                                           0x8000'0000'0000'0000ull, 0x8000'0000'0000'0001ull,
                                           ~0ull, ~0ull - 1};
    std::mt19937_64 random(7);
    for (int i = 0; i < 200; ++i) divisors.push_back(random() >> (random() % 64));
    for (const std::uint64_t d : divisors) {
        if (d == 0) continue;
        SCOPED_TRACE(d);
        const Divider div(d);
        std::vector<std::uint64_t> dividends = {0, 1, d - 1, d, d + 1, ~0ull, ~0ull - 1,
                                                ~0ull - d, 1ull << 63};
        for (int k = 0; k < 200; ++k) {
            const std::uint64_t q = random() / d;  // a multiple of d and its neighbours
            for (const std::uint64_t n : {q * d - 1, q * d, q * d + d - 1}) dividends.push_back(n);
            dividends.push_back(random() >> (random() % 64));
        }
        for (const std::uint64_t n : dividends) ASSERT_EQ(div.quotient(n), n / d) << n;
        // The short way, below its limit: the neighbours of multiples again, and the top.
        std::vector<std::uint64_t> small = {0, 1, Divider::k_small_limit - 2,
                                            Divider::k_small_limit - 1};
        for (int k = 0; k < 200; ++k) {
            const std::uint64_t q = (random() % Divider::k_small_limit) / d;
            for (const std::uint64_t n : {q * d - 1, q * d, q * d + d - 1})
                if (n < Divider::k_small_limit) small.push_back(n);
        }
        for (const std::uint64_t n : small) ASSERT_EQ(div.quotient_small(n), n / d) << n;
    }
}

}  // namespace
