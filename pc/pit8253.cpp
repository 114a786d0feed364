#include "pc/pit8253.h"

namespace pc {

Ticks Pit8253::half_ticks(bool high) const {
    // Mode 3: an even count gives two equal halves; an odd count (N+1)/2 high, (N-1)/2 low.
    const std::uint32_t n = reload(divisor_);
    const std::uint32_t half = high ? (n + 1) / 2 : n / 2;
    return static_cast<Ticks>(half) * k_pit_divider;
}

void Pit8253::set_level(bool level, Ticks when) {
    if (level == level_) return;
    level_ = level;
    if (listener_) listener_(when, level);
}

void Pit8253::start_counting(Ticks when) {
    counting_ = true;
    set_level(true, when);
    phase_start_ = when;
    phase_end_ = when + half_ticks(true);
}

void Pit8253::catch_up(Ticks now) {
    if (!counting_) {
        phase_end_ = ~Ticks{0};
        return;
    }
    while (phase_end_ <= now) {
        const Ticks edge = phase_end_;
        if (has_pending_) {  // a new count is loaded at the end of the half-cycle
            divisor_ = pending_;
            has_pending_ = false;
        }
        set_level(!level_, edge);
        phase_start_ = edge;
        phase_end_ = edge + half_ticks(level_);
    }
}

std::uint8_t Pit8253::read(std::uint16_t port) {
    if ((port & 3) != 2) return 0xff;  // only channel 2 is modelled
    catch_up(clock_.now());
    // Read back the counter's low byte (a coarse view of the count; the program never reads it).
    const Ticks into = clock_.now() - phase_start_;
    return static_cast<std::uint8_t>(reload(divisor_) - into / k_pit_divider);
}

void Pit8253::write(std::uint16_t port, std::uint8_t value) {
    const Ticks now = clock_.now();
    catch_up(now);
    switch (port & 3) {
        case 3: {
            if ((value >> 6) != 2) return;  // channels 0 and 1 belong to the BIOS
            access_ = (value >> 4) & 3;
            if (access_ == 0) return;  // counter latch command
            mode_ = (value >> 1) & 7;
            low_byte_next_ = true;
            // A control word stops the counter and sets OUT high until a count is loaded.
            counting_ = false;
            loaded_ = false;
            has_pending_ = false;
            phase_end_ = ~Ticks{0};
            set_level(true, now);
            return;
        }
        case 2: {
            bool complete = false;
            if (access_ == 1) {
                latch_ = value;
                complete = true;
            } else if (access_ == 2) {
                latch_ = static_cast<std::uint16_t>(value << 8);
                complete = true;
            } else if (low_byte_next_) {
                latch_ = value;
                low_byte_next_ = false;
            } else {
                latch_ = static_cast<std::uint16_t>(latch_ | (value << 8));
                low_byte_next_ = true;
                complete = true;
            }
            if (!complete) return;
            if (counting_) {
                pending_ = latch_;
                has_pending_ = true;
            } else {
                divisor_ = latch_;
                loaded_ = true;
                if (gate_) start_counting(now);
            }
            return;
        }
        default: return;
    }
}

void Pit8253::set_gate2(bool on) {
    const Ticks now = clock_.now();
    catch_up(now);
    if (on == gate_) return;
    gate_ = on;
    if (!on) {  // mode 3: a low gate stops counting and forces OUT high
        if (has_pending_) {
            divisor_ = pending_;
            has_pending_ = false;
        }
        counting_ = false;
        phase_end_ = ~Ticks{0};
        set_level(true, now);
    } else if (loaded_) {
        start_counting(now);  // a rising gate reloads the count
    }
}

std::uint32_t Pit8253::out2_frequency_hz() const {
    if (!loaded_ || !gate_) return 0;
    return static_cast<std::uint32_t>(k_pit_hz / reload(has_pending_ ? pending_ : divisor_));
}

}  // namespace pc
