// Division by a divisor that stays the same for a long while (a sample rate, the cost of a
// port read), as a multiplication and two shifts instead of a division instruction, whose
// latency a hot path would otherwise pay once per edge or per polling loop.
//
// The quotient is exact for every 64-bit dividend (the round-up method with a 65-bit
// multiplier: T. Granlund, P. L. Montgomery, "Division by invariant integers using
// multiplication", 1994; H. S. Warren, "Hacker's Delight", 10-8). Dividends under 2^31 (the
// reads of a polling loop) have a shorter way: one 64-bit multiplication and one shift.
#pragma once

#include <cstdint>

namespace pc::detail {

class Divider {
public:
    Divider() : Divider(1) {}
    // `divisor` must not be 0.
    explicit Divider(std::uint64_t divisor) : divisor_(divisor) {
        set_small(divisor);
        if (divisor <= 1) return;  // quotient() returns the dividend
        // shift = ceil(log2 divisor), 1 .. 64; multiplier = 2^64 + magic_.
        const int shift = 64 - __builtin_clzll(divisor - 1);
        const unsigned __int128 excess = (static_cast<unsigned __int128>(1) << shift) - divisor;
        magic_ = static_cast<std::uint64_t>((excess << 64) / divisor + 1);
        shift_ = shift - 1;
        unit_ = false;
    }

    std::uint64_t divisor() const { return divisor_; }

    // floor(n / divisor).
    std::uint64_t quotient(std::uint64_t n) const {
        if (unit_) return n;
        const auto t =
            static_cast<std::uint64_t>((static_cast<unsigned __int128>(n) * magic_) >> 64);
        return (t + ((n - t) >> 1)) >> shift_;
    }

    // floor(n / divisor) for n < k_small_limit.
    static constexpr std::uint64_t k_small_limit = std::uint64_t{1} << 31;
    std::uint64_t quotient_small(std::uint64_t n) const {
        return (n * small_magic_) >> small_shift_;
    }

private:
    // multiplier = ceil(2^(31 + L) / divisor), L = ceil(log2 divisor): at most 2^32, so that
    // its product with a dividend under 2^31 fits 64 bits, and that product over 2^(31 + L)
    // exceeds n / divisor by less than 1 / divisor, too little to reach the next quotient.
    void set_small(std::uint64_t divisor) {
        if (divisor > (std::uint64_t{1} << 32)) return;  // every small quotient is 0
        const int log = divisor <= 1 ? 0 : 64 - __builtin_clzll(divisor - 1);
        small_shift_ = 31 + log;
        small_magic_ = static_cast<std::uint64_t>(
            ((static_cast<unsigned __int128>(1) << small_shift_) + divisor - 1) / divisor);
    }

    std::uint64_t small_magic_ = 0;
    int small_shift_ = 0;
    std::uint64_t divisor_ = 1;
    std::uint64_t magic_ = 0;
    int shift_ = 0;
    bool unit_ = true;
};

}  // namespace pc::detail
