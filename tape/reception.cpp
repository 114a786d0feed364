// Half-wave measurement and byte reception.
//
// The unit of every length and threshold is one polling pass of measure_half_period: one
// port read, one mask test, one count. Between two measurements only the Ctrl test and the
// pair arithmetic run.
#include "frame/program.h"
#include "tape/detail/ports.h"
#include "tape/signal.h"

namespace tape {

namespace {

constexpr std::uint16_t k_measure_limit = 1024;
constexpr std::uint16_t k_gap_limit = 255;

// The polling loop: a read for the starting level, then reads until the input bit differs
// from it, counted, at most k_measure_limit of them. Nothing else runs inside the loop, so the
// platform makes it in one call.
inline std::uint16_t measure(pc::Platform& pc, std::uint16_t port, std::uint8_t mask) {
    const auto initial = static_cast<std::uint8_t>(pc.port_in(port) & mask);
    const std::uint32_t reads = pc.poll_until_change(port, mask, initial, k_measure_limit);
    return static_cast<std::uint16_t>(reads == 0 ? k_measure_limit : reads);
}

// What a reader does with the signal, beyond the shared leader and gap phases.
class Reception {
public:
    Reception(Program& p, std::uint16_t port)
        : p_(p), port_(port), mask_(p.tape.reception.input_mask), s_(p.tape.reception) {}

    // A measurement preceded by the Ctrl test; false when Ctrl ends the reading.
    bool next(std::uint16_t& length) {
        if (ctrl_pressed(p_)) return false;
        length = measure(p_.pc, port_, mask_);
        return true;
    }

    // Leader phase: returns true at the first long pair after enough short ones.
    bool find_leader() {
        std::uint16_t count = 0;
        for (;;) {
            ++count;
            std::uint16_t length;
            if (!next(length)) return false;
            const std::uint16_t pair = pair_with(length);
            if (pair >= s_.pair_upper_bound || pair < s_.pair_lower_bound) {
                count = 0;
            } else if (pair >= s_.long_pair_threshold) {
                if (count >= s_.leader_minimum) return true;
                count = 0;
            }
        }
    }

    // Gap phase: true when a start bit begins, false at the end of the signal or on Ctrl.
    bool find_start_bit() {
        previous_ = 0;
        for (std::uint16_t count = 1;; ++count) {
            std::uint16_t length;
            if (!next(length)) return false;
            if (pair_with(length) >= s_.long_pair_threshold) return true;
            if (count >= k_gap_limit) return false;
        }
    }

    // One data bit: 0 or 1, or -1 on Ctrl. `trace` receives every pair sum examined.
    template <typename Trace>
    int read_bit(Trace&& trace) {
        previous_ = 0;
        std::uint16_t length;
        if (!next(length)) return -1;
        pair_with(length);
        int shorts = 0;
        for (;;) {
            if (!next(length)) return -1;
            const std::uint16_t pair = pair_with(length);
            if (!trace(pair)) return -1;
            if (pair >= s_.long_pair_threshold) return shorts == 2 ? 1 : 0;
            if (++shorts == 3) return 1;
        }
    }

    // The second half-wave of the start bit.
    bool skip_start_half() {
        std::uint16_t length;
        return next(length);
    }

    Program& program() { return p_; }

private:
    std::uint16_t pair_with(std::uint16_t length) {
        const auto pair = static_cast<std::uint16_t>(previous_ + length);
        previous_ = length;
        return pair;
    }

    Program& p_;
    std::uint16_t port_;
    std::uint8_t mask_;
    const ReceptionSettings s_;
    std::uint16_t previous_ = 0;
};

constexpr auto k_no_trace = [](std::uint16_t) { return true; };

}  // namespace

std::uint16_t measure_half_period(Program& p, std::uint16_t port) {
    return measure(p.pc, port, p.tape.reception.input_mask);
}

std::uint16_t measure_timer_half_period(Program& p, std::uint16_t port) {
    return measure(p.pc, port, detail::k_timer2_out);
}

std::int16_t apply_speed_value(Program& p, std::uint16_t s) {
    if (s < 11 || s > 254) return -1;
    auto& r = p.tape.reception;
    r.long_pair_threshold = static_cast<std::uint16_t>(2 * s + s / 2 + s / 4);
    r.pair_lower_bound = static_cast<std::uint16_t>(s + s / 3);
    r.pair_upper_bound = static_cast<std::uint16_t>(4 * s);
    return 0;
}

std::uint16_t set_leader_minimum(Program& p, std::uint16_t n) {
    const std::uint16_t previous = p.tape.reception.leader_minimum;
    p.tape.reception.leader_minimum = n;
    return previous;
}

std::uint16_t receive_bytes(Program& p, std::uint16_t port, std::uint16_t display_segment,
                            std::span<std::uint8_t> buffer, std::uint16_t max_count) {
    clear_ctrl_flag(p);
    if (max_count > buffer.size()) max_count = static_cast<std::uint16_t>(buffer.size());
    if (max_count == 0) return 0;
    Reception rx(p, port);
    std::uint16_t stored = 0;
    std::uint16_t cell = 0;
    if (!rx.find_leader()) return stored;
    for (;;) {
        if (!rx.skip_start_half()) return stored;
        std::uint8_t value = 0;
        for (int bits = 0; bits < 8; ++bits) {
            const int bit = rx.read_bit(k_no_trace);
            if (bit < 0) return stored;
            value = static_cast<std::uint8_t>((value >> 1) | (bit ? 0x80 : 0));
        }
        buffer[stored++] = value;
        if (display_segment != 0) {
            p.pc.poke(display_segment, static_cast<std::uint16_t>(2 * cell),
                      static_cast<std::uint8_t>(value ^ 0x80));
            cell = static_cast<std::uint16_t>(cell == 79 ? 0 : cell + 1);
        }
        if (stored == max_count) return stored;
        if (!rx.find_start_bit()) return stored;
    }
}

std::uint16_t record_half_periods(Program& p, std::uint16_t port, std::span<std::uint8_t> buffer,
                                  std::uint16_t count) {
    clear_ctrl_flag(p);
    if (count > buffer.size()) count = static_cast<std::uint16_t>(buffer.size());
    const std::uint8_t mask = p.tape.reception.input_mask;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (ctrl_pressed(p)) {
            clear_ctrl_flag(p);
            return i;
        }
        buffer[i] = static_cast<std::uint8_t>(measure(p.pc, port, mask) & 0xff);
    }
    return count;
}

std::uint16_t receive_bit_trace(Program& p, std::uint16_t port, std::span<std::uint8_t> buffer,
                                std::uint16_t count) {
    clear_ctrl_flag(p);
    if (count > buffer.size()) count = static_cast<std::uint16_t>(buffer.size());
    std::uint16_t stored = 0;
    auto store = [&](std::uint8_t b) {
        buffer[stored++] = b;
        return stored < count;
    };
    auto finish = [&] {
        if (ctrl_pressed(p)) clear_ctrl_flag(p);
        return stored;
    };
    if (count == 0) return 0;
    Reception rx(p, port);
    if (!rx.find_leader()) return finish();
    for (;;) {
        if (!rx.skip_start_half()) return finish();
        for (int bits = 0; bits < 8; ++bits) {
            const int bit = rx.read_bit(
                [&](std::uint16_t pair) { return store(static_cast<std::uint8_t>(pair & 0xff)); });
            if (bit < 0 || !store(static_cast<std::uint8_t>(bit))) return finish();
        }
        if (!store(0xff)) return finish();
        if (!rx.find_start_bit()) return finish();
    }
}

}  // namespace tape
