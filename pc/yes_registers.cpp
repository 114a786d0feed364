/*
 * Decodes port accesses by their offset from the base and keeps the written values for reading
 * back; the user port input is instead sampled from the deck at the current virtual time.
 */
#include "pc/yes_registers.h"

namespace pc {

std::uint8_t YesRegisters::read(std::uint16_t port) {
    switch (port - base_) {
        case 0x06: return reg6_;
        case 0x08: return reg8_;
        case 0x0a: return enable_;
        case 0x10:
            return static_cast<std::uint8_t>(0xef | (deck_.input_bit(clock_.now()) ? 0x10 : 0));
        case 0x12: return out_;
        default: return 0xff;
    }
}

void YesRegisters::write(std::uint16_t port, std::uint8_t value) {
    switch (port - base_) {
        case 0x06: reg6_ = value; break;
        case 0x08: reg8_ = value; break;
        case 0x0a: enable_ = value; break;
        case 0x0c: enable_ = static_cast<std::uint8_t>(enable_ & ~value); break;
        case 0x12: {
            const bool was = (out_ & 0x0f) != 0;
            out_ = value;
            const bool now_high = (value & 0x0f) != 0;
            // Only a change of level reaches the deck: from 0, writing 01h records a rise, and 03h
            // after it records nothing.
            if (was != now_high) deck_.record_level(clock_.now(), now_high);
            break;
        }
        default: break;
    }
}

}  // namespace pc
