// Tone generation and byte transmission: the timer engine (8253 channel 2 makes the square
// wave, the program rewrites its divisor after each falling edge) and the software engine
// (the program toggles the output port after calibrated empty loops).
#include "frame/program.h"
#include "tape/detail/ports.h"
#include "tape/signal.h"

namespace tape {

namespace {

using namespace detail;

constexpr std::uint16_t k_leader_cycles = 12000;
constexpr std::uint16_t k_timer_trailer_cycles = 2400;
constexpr std::uint16_t k_software_leader_one_bits = 6000;
constexpr std::uint16_t k_software_trailer_one_bits = 1152;
constexpr std::uint8_t k_program_start = 0x82;
constexpr std::uint8_t k_block_start = 0x81;
constexpr std::uint8_t k_program_end = 0x83;

// The longest wait for one level of the timer output: a 1200 Hz half-cycle is about 45
// polls, so this only runs out when the timer output never shows at the port.
constexpr std::uint32_t k_timer_poll_limit = 20000;

class Display {
public:
    Display(Program& p, std::uint16_t segment) : p_(p), segment_(segment) {}
    void show(std::uint8_t c) {
        if (segment_ == 0) return;
        p_.pc.poke(segment_, static_cast<std::uint16_t>(2 * cell_), c);
        cell_ = static_cast<std::uint16_t>(cell_ == 79 ? 0 : cell_ + 1);
    }

private:
    Program& p_;
    std::uint16_t segment_;
    std::uint16_t cell_ = 0;
};

class TimerEngine {
public:
    TimerEngine(Program& p, std::uint16_t out_port)
        : pc_(p.pc), out_port_(out_port), timer_port_(p.tape.timer_out_port) {}

    void start(std::uint16_t first_divisor) {
        pc_.port_out(k_system_port_b,
                     static_cast<std::uint8_t>(pc_.port_in(k_system_port_b) | k_timer2_gate));
        pc_.port_out(k_pit_command_port, k_pit_channel2_mode3);
        divisor(first_divisor);
    }

    // A low gate forces OUT2 high at once. Closing it in a low half-cycle would leave a pulse
    // too short for any tape and merge the last high half with the next block's first one
    // into a long half-wave, which a reader still counting the trailer as leader takes for a
    // start bit (on CAS1, where OUT2 is the signal and the motor stops between blocks). So
    // the gate closes right after a rising edge: the level simply stays high.
    void stop() {
        wait_level(true);
        pc_.port_out(k_system_port_b,
                     static_cast<std::uint8_t>(pc_.port_in(k_system_port_b) & ~k_timer2_gate));
    }

    void divisor(std::uint16_t value) {
        pc_.port_out(k_pit_channel2_port, static_cast<std::uint8_t>(value & 0xff));
        pc_.port_out(k_pit_channel2_port, static_cast<std::uint8_t>(value >> 8));
    }

    // One timer cycle, mirrored on the output port; returns right after the falling edge.
    // False when the timer output does not change (no usable timer at the port).
    bool wait_cycle() {
        if (!wait_level(true)) return false;
        if (out_port_ != 0) pc_.port_out(out_port_, k_level_high);
        if (!wait_level(false)) return false;
        if (out_port_ != 0) pc_.port_out(out_port_, k_level_low);
        return true;
    }

    bool wait_cycles(std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            if (!wait_cycle()) return false;
        return true;
    }

    // One byte: start bit, eight bits least significant first, two stop bits.
    bool send_byte(std::uint8_t b) {
        if (!wait_cycle()) return false;
        divisor(k_divisor_1200_hz);
        checksum_ ^= b;
        for (int i = 0; i < 8; ++i) {
            if ((b >> i) & 1) {
                if (!wait_cycle()) return false;
                divisor(k_divisor_2400_hz);
                if (!wait_cycle()) return false;
            } else {
                if (!wait_cycle()) return false;
                divisor(k_divisor_1200_hz);
            }
        }
        if (!wait_cycle()) return false;
        divisor(k_divisor_2400_hz);
        return wait_cycles(3);
    }

    std::uint8_t checksum() const { return checksum_; }

private:
    // Polls the timer output until it shows the level; false when it never does.
    bool wait_level(bool high) {
        const std::uint8_t other = high ? 0 : k_timer2_out;
        return pc_.poll_until_change(timer_port_, k_timer2_out, other, k_timer_poll_limit) != 0;
    }

    pc::Platform& pc_;
    std::uint16_t out_port_;
    std::uint16_t timer_port_;
    std::uint8_t checksum_ = 0;
};

class SoftwareEngine {
public:
    SoftwareEngine(Program& p, std::uint16_t half_period_delay, std::uint16_t out_port)
        : pc_(p.pc), d_(half_period_delay), out_port_(out_port) {}

    // Each wait completes the level that the previous write set.
    void half_wave(std::uint32_t passes, std::uint8_t level_after) {
        pc_.loop_passes(passes);
        if (out_port_ != 0) pc_.port_out(out_port_, level_after);
    }

    void one_bit() {
        half_wave(d_, k_level_low);
        half_wave(d_, k_level_high);
        half_wave(d_, k_level_low);
        half_wave(d_, k_level_high);
    }

    void zero_bit() {
        half_wave(2u * d_, k_level_low);
        half_wave(2u * d_, k_level_high);
    }

    void one_bits(std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) one_bit();
    }

    // A byte exactly as it goes to tape.
    void send_framed(std::uint8_t v) {
        zero_bit();
        for (int i = 0; i < 8; ++i) ((v >> i) & 1) ? one_bit() : zero_bit();
        one_bit();
        one_bit();
    }

    void send_byte(std::uint8_t v, Display& display) {
        display.show(v);
        v ^= 0x80;
        checksum_ ^= v;
        send_framed(v);
    }

    std::uint8_t checksum() const { return checksum_; }

private:
    pc::Platform& pc_;
    std::uint32_t d_;
    std::uint16_t out_port_;
    std::uint8_t checksum_ = 0;
};

}  // namespace

std::uint16_t send_bytes_timed(Program& p, std::uint16_t out_port, std::uint16_t display_segment,
                               std::uint8_t is_data_block, std::span<const std::uint8_t> source,
                               std::uint16_t count) {
    clear_ctrl_flag(p);
    if (count > source.size()) count = static_cast<std::uint16_t>(source.size());
    TimerEngine timer(p, out_port);
    Display display(p, display_segment);
    std::uint16_t sent = 0;
    timer.start(k_divisor_2400_hz);
    auto send_all = [&] {
        if (!timer.wait_cycles(k_leader_cycles)) return;
        if (!timer.send_byte(is_data_block ? k_block_start : k_program_start)) return;
        for (std::uint16_t i = 0; i < count; ++i) {
            display.show(source[i]);
            if (!timer.send_byte(flip_bit7(source[i]))) return;
            ++sent;
            if (ctrl_pressed(p)) return;
        }
        if (!is_data_block && !timer.send_byte(k_program_end)) return;
        if (!timer.send_byte(timer.checksum())) return;
        timer.wait_cycles(k_timer_trailer_cycles);
    };
    send_all();
    clear_ctrl_flag(p);
    timer.stop();
    return sent;
}

std::uint16_t send_bytes_software(Program& p, std::uint16_t half_period_delay,
                                  std::uint16_t out_port, std::uint16_t display_segment,
                                  std::uint8_t is_data_block, std::span<const std::uint8_t> source,
                                  std::uint16_t count) {
    clear_ctrl_flag(p);
    if (count > source.size()) count = static_cast<std::uint16_t>(source.size());
    SoftwareEngine engine(p, half_period_delay, out_port);
    Display display(p, display_segment);
    std::uint16_t sent = 0;
    auto send_all = [&] {
        engine.one_bits(k_software_leader_one_bits);
        engine.send_byte(is_data_block ? 0x01 : 0x02, display);
        for (; sent < count; ++sent) {
            if (ctrl_pressed(p)) return;
            engine.send_byte(source[sent], display);
        }
        if (!is_data_block) engine.send_byte(0x03, display);
        const std::uint8_t checksum = engine.checksum();
        display.show(checksum);
        engine.send_framed(checksum);
        engine.one_bits(k_software_trailer_one_bits);
    };
    send_all();
    clear_ctrl_flag(p);
    return sent;
}

void tone_timed(Program& p, std::uint16_t out_port, std::uint16_t divisor, std::uint16_t cycles) {
    clear_ctrl_flag(p);
    TimerEngine timer(p, out_port);
    timer.start(divisor);
    for (std::uint16_t i = 0; i < cycles; ++i) {
        if (ctrl_pressed(p) || !timer.wait_cycle()) break;
    }
    clear_ctrl_flag(p);
    timer.stop();
}

void tone_software(Program& p, std::uint16_t out_port, std::uint16_t half_period_delay,
                   std::uint16_t cycles) {
    clear_ctrl_flag(p);
    SoftwareEngine engine(p, half_period_delay, out_port);
    for (std::uint16_t i = 0; i < cycles; ++i) {
        engine.half_wave(half_period_delay, k_level_low);
        if (ctrl_pressed(p)) break;
        engine.half_wave(half_period_delay, k_level_high);
    }
    if (out_port != 0) p.pc.port_out(out_port, k_level_low);
    clear_ctrl_flag(p);
}

}  // namespace tape
