#include "pc/pic8259.h"

namespace pc {

std::uint8_t Pic8259::read(std::uint16_t port) {
    if (port == mask_port_) return imr_;
    if (port == 0x20) return read_isr_ ? 0 : irr_;
    return 0;  // the other address of the pair (21h on the Advance B) reads 0
}

void Pic8259::write(std::uint16_t port, std::uint8_t value) {
    if (port == mask_port_) {
        imr_ = value;
        deliver_pending();
    } else if (port == 0x20 && (value & 0x18) == 0x08) {  // OCW3: select IRR or ISR
        if (value & 0x02) read_isr_ = (value & 0x01) != 0;
    }
}

void Pic8259::request(int line) {
    irr_ |= static_cast<std::uint8_t>(1u << line);
    deliver_pending();
}

void Pic8259::deliver_pending() {
    for (int line = 0; line < 8; ++line) {
        const auto bit = static_cast<std::uint8_t>(1u << line);
        if ((irr_ & bit) && !(imr_ & bit)) {
            irr_ &= static_cast<std::uint8_t>(~bit);
            if (deliver_) deliver_(line);
        }
    }
}

}  // namespace pc
