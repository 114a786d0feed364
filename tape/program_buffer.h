// The program buffer: 53,248 bytes addressed by a signed 16-bit index from -20,480, with
// buffer_end one past the last valid byte (-20,480 = empty, at most 53,247 valid bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tape {

inline constexpr std::size_t k_buffer_size = 0xd000;      // 53,248
inline constexpr std::int16_t k_buffer_first = -20480;    // B000h
inline constexpr std::int16_t k_buffer_last_end = 32767;  // 7FFFh
inline constexpr std::uint16_t k_buffer_max_count = 53247;

struct ProgramBuffer {
    std::array<std::uint8_t, k_buffer_size> bytes{};
    std::int16_t buffer_end = k_buffer_first;

    std::uint8_t& at(std::int16_t index) {
        return bytes[static_cast<std::size_t>(index - k_buffer_first)];
    }
    bool empty() const { return buffer_end == k_buffer_first; }
    std::uint16_t count() const;
    std::span<std::uint8_t> valid() { return {bytes.data(), count()}; }
};

void clear_program_buffer(ProgramBuffer& buffer);
std::uint16_t buffer_count(std::int16_t index);
std::int16_t buffer_index(std::uint16_t count);
void toggle_bit7(ProgramBuffer& buffer, std::int16_t end_index);
std::uint8_t xor_checksum(std::span<const std::uint8_t> bytes);
constexpr std::uint8_t flip_bit7(std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0x80); }

}  // namespace tape
