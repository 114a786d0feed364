// State of the disk dialogues.
#pragma once

#include <cstdint>

namespace disk {

struct DiskState {
    std::uint16_t non_ascii_count = 0;  // non-ASCII bytes of the current load
};

}  // namespace disk
