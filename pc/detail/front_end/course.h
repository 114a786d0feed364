// A part's course: everything in its state that can still change what it gives, written out
// so that two copies of the part that give the same output on the same input from here on
// write the same bytes, wherever in the signal each of them started.
//
// What this is for: a stretch of tape can be decoded by a front end started a little before
// it (not from the tape's start), on another core; where its parts have come to the same
// course as the front end that decoded everything before, its edges are those edges exactly.
// So the rule for writing a course is strict: every value that can still reach an output goes
// in, bit for bit; a value that cannot (a work buffer, a copy kept only for speed, samples
// older than anything still looked at) stays out, or two copies that would give the same
// output would never match. Positions go in relative to the part's own present (its count of
// input taken so far, in the same unit), since two copies started at different points count
// from different origins; the origins are always a whole number of decoding blocks apart, so
// every step, chunk and decimation phase lines up. A buffer or ring goes in as its logical
// content, oldest first, never as its storage.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace pc::detail::front_end {

class Course {
public:
    // A value, bit for bit (a float's sign of zero and a not-a-number's bits included).
    template <class T>
        requires std::is_arithmetic_v<T>
    void add(T v) {
        const auto at = bytes_.size();
        bytes_.resize(at + sizeof v);
        std::memcpy(bytes_.data() + at, &v, sizeof v);
    }
    // Values in order, with their count.
    template <class T>
        requires std::is_arithmetic_v<T>
    void add_all(std::span<const T> values) {
        add(static_cast<std::uint64_t>(values.size()));
        for (const T v : values) add(v);
    }
    // Flags (each byte 0 or not) in order, with their count, eight to a byte.
    void add_flags(std::span<const std::uint8_t> flags) {
        add(static_cast<std::uint64_t>(flags.size()));
        const auto at = bytes_.size();
        bytes_.resize(at + (flags.size() + 7) / 8);
        for (std::size_t i = 0; i < flags.size(); ++i)
            bytes_[at + i / 8] |= static_cast<std::uint8_t>((flags[i] != 0 ? 1u : 0u) << (i % 8));
    }
    // A position, relative to `present` (the part's own count of input, in the same unit).
    void add_position(std::int64_t position, std::int64_t present) { add(position - present); }

    bool operator==(const Course& other) const = default;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    void clear() { bytes_.clear(); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace pc::detail::front_end
