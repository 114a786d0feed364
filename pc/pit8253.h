// Intel 8253 programmable interval timer. Channel 0 gives the timer tick (the machine
// schedules it); channel 2 is emulated exactly in mode 3 (square wave), gated by port 61h
// bit 0, with OUT2 worked out lazily from the virtual time when it is read.
//
// Ports: 40h-42h counters 0-2 (data), 43h control word:
//   bits 7-6 SC counter select   bits 5-4 RL 01 LSB, 10 MSB, 11 LSB then MSB
//   bits 3-1 M mode (3 = square wave)   bit 0 BCD
#pragma once

#include <cstdint>
#include <functional>

#include "pc/clock.h"
#include "pc/device.h"

namespace pc {

class Pit8253 final : public Device {
public:
    explicit Pit8253(VirtualClock& clock) : clock_(clock) {}

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    // Channel 2 gate (port 61h bit 0).
    void set_gate2(bool on);
    bool gate2() const { return gate_; }
    // OUT2 at the current virtual time.
    bool out2() {
        const Ticks now = clock_.now();
        if (now >= phase_end_) catch_up(now);
        return level_;
    }
    // OUT2 stays as it is until this time (after out2() was read at the current time).
    Ticks out2_stable_until() const { return phase_end_; }
    // The frequency channel 2 is programmed for (0 when not counting).
    std::uint32_t out2_frequency_hz() const;
    // Called for every OUT2 level change, with its exact time (CAS1 recording).
    void set_out2_listener(std::function<void(Ticks, bool)> listener) {
        listener_ = std::move(listener);
    }
    void catch_up(Ticks now);

private:
    static std::uint32_t reload(std::uint16_t n) { return n == 0 ? 0x10000u : n; }
    Ticks half_ticks(bool high) const;
    void set_level(bool level, Ticks when);
    void start_counting(Ticks when);

    VirtualClock& clock_;
    // channel 2 programming
    std::uint8_t mode_ = 3;
    std::uint8_t access_ = 3;  // RL bits
    bool low_byte_next_ = true;
    std::uint16_t latch_ = 0;    // bytes written so far
    std::uint16_t divisor_ = 0;  // governs the current cycle
    std::uint16_t pending_ = 0;  // takes effect at the end of the current half-cycle
    bool has_pending_ = false;
    bool loaded_ = false;
    bool gate_ = false;
    // OUT2 state
    bool counting_ = false;
    bool level_ = true;
    Ticks phase_start_ = 0;
    Ticks phase_end_ = ~Ticks{0};
    std::function<void(Ticks, bool)> listener_;
};

}  // namespace pc
