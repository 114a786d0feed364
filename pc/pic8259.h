// Intel 8259A interrupt controller, as far as the program sees it: the interrupt mask
// register (OCW1) and the request register read back through OCW3.
//
// IBM class: 20h command / IRR read, 21h mask register.
// Advance B class: the controller's A0 line sits on address bit 1, so the mask register
// answers at 22h and 21h reads 0.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/device.h"

namespace pc {

class Pic8259 final : public Device {
public:
    Pic8259(std::uint16_t mask_port, std::uint8_t initial_mask)
        : mask_port_(mask_port), imr_(initial_mask) {}

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    bool masked(int line) const { return (imr_ >> line) & 1; }
    std::uint8_t imr() const { return imr_; }
    // An interrupt request on a line: delivered at once when unmasked, else kept pending
    // (edge-triggered: one pending request per line) until the mask is cleared.
    void request(int line);
    void set_deliver(std::function<void(int)> deliver) { deliver_ = std::move(deliver); }

private:
    void deliver_pending();

    std::uint16_t mask_port_;
    std::uint8_t imr_;
    std::uint8_t irr_ = 0;
    bool read_isr_ = false;
    std::function<void(int)> deliver_;
};

}  // namespace pc
