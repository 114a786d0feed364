/*
 * Turns port accesses into register reads and writes by their offset from the base, passing writes
 * on to the plugged peripheral with the current time.
 */
#include "pc/lpt.h"

namespace pc {

std::uint8_t LptPort::read(std::uint16_t port) {
    switch (port - base_) {
        case 0: return data_;
        case 1: return peripheral_ ? peripheral_->status_lines(clock_.now()) : 0x7f;
        // The top three bits read as ones: the initial 0x0c reads as 0xec.
        default: return static_cast<std::uint8_t>(0xe0 | (control_ & 0x1f));
    }
}

void LptPort::write(std::uint16_t port, std::uint8_t value) {
    switch (port - base_) {
        case 0:
            data_ = value;
            if (peripheral_) peripheral_->data_out(value, clock_.now());
            break;
        case 1: break;  // the status register is read only
        default:
            control_ = value;
            if (peripheral_) peripheral_->control_out(value, clock_.now());
            break;
    }
}

}  // namespace pc
