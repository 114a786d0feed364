// The data-block scan shared by the data-file reader and its tests.
#pragma once

#include <cstdint>
#include <span>

namespace tape::detail {

struct BlockScan {
    std::int16_t last = -1;           // index of the last data byte before the end mark
    std::uint16_t characters = 0;     // data characters that belong to the file
    std::uint16_t control_count = 0;  // control characters found
    bool end_found = false;           // the end mark 84h was seen
};

// Scans the data area (1,024 bytes, as received) of a block of which `received` bytes
// arrived. In the BASICODE-3 format control characters are replaced by A3h ("#").
BlockScan scan_data_block(std::span<std::uint8_t> data, std::uint16_t received, bool basicode3);

// A data byte that, with bit 7 inverted, is not printable and not CR, LF or TAB.
constexpr bool is_control_character(std::uint8_t tape_byte) {
    const std::uint8_t c = tape_byte ^ 0x80;
    return (c < 0x20 || c > 0x7e) && c != 0x0d && c != 0x0a && c != 0x09;
}

}  // namespace tape::detail
