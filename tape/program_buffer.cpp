/*
 * Converts between the buffer's signed end index and a byte count, and clears, inverts or
 * checksums the bytes; the count is the index minus B000h, modulo 65,536.
 */
#include "tape/program_buffer.h"

namespace tape {

std::uint16_t ProgramBuffer::count() const { return buffer_count(buffer_end); }

void clear_program_buffer(ProgramBuffer& buffer) {
    buffer.bytes.fill(0);
    buffer.buffer_end = k_buffer_first;
}

std::uint16_t buffer_count(std::int16_t index) {
    // Unsigned wraparound covers indexes from zero up as well: index 0 gives 5000h, or 20,480
    // bytes.
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(index) - 0xb000u);
}

std::int16_t buffer_index(std::uint16_t count) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(count + 0xb000u));
}

void toggle_bit7(ProgramBuffer& buffer, std::int16_t end_index) {
    if (end_index <= k_buffer_first) return;
    const std::size_t n = buffer_count(end_index);
    for (std::size_t i = 0; i < n; ++i) buffer.bytes[i] ^= 0x80;
}

std::uint8_t xor_checksum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum ^= b;
    return sum;
}

}  // namespace tape
