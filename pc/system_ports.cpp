#include "pc/system_ports.h"

namespace pc {

SystemPorts::SystemPorts(VirtualClock& clock, Pit8253* pit, TapeDeck& deck,
                         const MachineProfile& profile)
    : clock_(clock), pit_(pit), deck_(deck), profile_(profile) {}

std::uint8_t SystemPorts::read(std::uint16_t port) {
    const bool out2 = pit_ && pit_->out2();
    if (port == 0x61) {
        std::uint8_t v = latch_;
        if (profile_.timer_out == TimerOutPort::port_61h)  // AT class: OUT2 on 61h bit 5
            v = static_cast<std::uint8_t>((v & ~0x20) | (out2 ? 0x20 : 0));
        return v;
    }
    // 62h
    std::uint8_t v = 0x0c;                                                // configuration switches
    if (profile_.timer_out == TimerOutPort::port_62h && out2) v |= 0x20;  // XT class
    if (profile_.has_builtin_cassette && deck_.input_bit(clock_.now())) v |= 0x10;
    return v;
}

void SystemPorts::write(std::uint16_t port, std::uint8_t value) {
    if (port != 0x61) return;
    const bool was_sounding = speaker_sounding();
    const bool was_motor = motor_on();
    latch_ = value;
    if (pit_) pit_->set_gate2((value & 0x01) != 0);
    // A beep is a tone below 1 kHz; the 2400 Hz chirps of the timer tests and the tape tones
    // heard while writing are not.
    if (!was_sounding && speaker_sounding() && speaker_ && pit_) {
        const std::uint32_t hz = pit_->out2_frequency_hz();
        if (hz > 0 && hz < 1000) speaker_();
    }
    if (was_motor != motor_on() && motor_) motor_(motor_on());
}

}  // namespace pc
