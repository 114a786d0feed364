// Cassette port access: speaker and motor bits, the transfer bracket, the input bit, the
// data-port check and the Ctrl abort test.
#include "frame/console_io.h"
#include "frame/program.h"
#include "tape/detail/ports.h"
#include "tape/signal.h"

namespace tape {

namespace {

void set_port_bits(Program& p, std::uint16_t port, std::uint8_t bits) {
    p.pc.port_out(port, static_cast<std::uint8_t>(p.pc.port_in(port) | bits));
}

void clear_port_bits(Program& p, std::uint16_t port, std::uint8_t bits) {
    p.pc.port_out(port, static_cast<std::uint8_t>(p.pc.port_in(port) & ~bits));
}

std::uint16_t yes_port(const Program& p, std::uint16_t offset) {
    return static_cast<std::uint16_t>(p.record.yes_io_base + offset);
}

// Printer control register (base + 2), reached from the status register (base + 1).
std::uint16_t printer_control_port(const Program& p) {
    return static_cast<std::uint16_t>(p.record.cassette_in_port + 1);
}

// Port 61h bit 3: 0 = cassette motor relay closed.
void cassette_motor_on(Program& p) {
    clear_port_bits(p, detail::k_system_port_b, detail::k_cassette_motor_off);
}

void cassette_motor_off(Program& p) {
    set_port_bits(p, detail::k_system_port_b, detail::k_cassette_motor_off);
}

}  // namespace

void speaker_data_on(Program& p) {
    set_port_bits(p, p.record.speaker_port, detail::k_speaker_data);
}

void speaker_data_off(Program& p) {
    clear_port_bits(p, p.record.speaker_port, detail::k_speaker_data);
}

// Saves both registers, then changes only some bits: register 6 gets 011 in its low three bits
// (0xff becomes 0xfb), and register 8 has bits 0 and 4 cleared and bit 1 set (0xff becomes 0xee).
void yes_user_port_open(Program& p) {
    auto& r = p.record;
    r.yes_saved_reg6 = p.pc.port_in(yes_port(p, 6));
    r.yes_saved_reg8 = p.pc.port_in(yes_port(p, 8));
    p.pc.port_out(yes_port(p, 6), static_cast<std::uint8_t>((r.yes_saved_reg6 & 0xf8) | 0x03));
    p.pc.port_out(yes_port(p, 8), static_cast<std::uint8_t>((r.yes_saved_reg8 & 0xec) | 0x02));
}

void yes_user_port_close(Program& p) {
    p.pc.port_out(yes_port(p, 6), static_cast<std::uint8_t>(p.record.yes_saved_reg6));
    p.pc.port_out(yes_port(p, 8), static_cast<std::uint8_t>(p.record.yes_saved_reg8));
}

// Saves port state that leave_transfer_mode writes back, so the two must be called as a pair and
// not nested. The modes are tested in the order IBM, YES, MS-DOS and only the first match acts;
// leaving repeats the same tests, so the flags and cassette_port must not change in between.
void enter_transfer_mode(Program& p) {
    auto& r = p.record;
    const auto& f = p.flags;
    if (f.ibm_mode) {
        if (f.cas1_available && r.cassette_port == 0) cassette_motor_on(p);
        // Strobe and auto-feed cleared, initialise and select-in set.
        if (f.printer_ports_available && r.cassette_port >= 1)
            p.pc.port_out(printer_control_port(p), 0x0c);
        r.saved_imr = p.pc.port_in(r.imr_port);
        p.pc.port_out(r.imr_port, static_cast<std::uint8_t>(r.saved_imr | r.imr_mask_transfer));
    } else if (f.yes_mode) {
        yes_user_port_open(p);
        r.yes_saved_irq = p.pc.port_in(yes_port(p, 0x0a));
        p.pc.port_out(yes_port(p, 0x0c),
                      static_cast<std::uint8_t>(r.yes_saved_irq & r.yes_irq_mask));
    } else if (f.msdos_mode && r.univ_imr_port != 0) {
        r.saved_imr = p.pc.port_in(r.univ_imr_port);
        p.pc.port_out(r.univ_imr_port,
                      static_cast<std::uint8_t>(r.saved_imr | r.imr_mask_transfer));
    }
    install_break_hook(p);
}

void leave_transfer_mode(Program& p) {
    auto& r = p.record;
    const auto& f = p.flags;
    if (f.ibm_mode) {
        p.pc.port_out(r.imr_port, static_cast<std::uint8_t>(r.saved_imr));
        if (f.cas1_available && r.cassette_port == 0) cassette_motor_off(p);
        // 0x0f sets the two low bits that 0x0c cleared on entry; the register's earlier value is
        // not saved.
        if (f.printer_ports_available && r.cassette_port >= 1)
            p.pc.port_out(printer_control_port(p), 0x0f);
    } else if (f.yes_mode) {
        yes_user_port_close(p);
        p.pc.port_out(yes_port(p, 0x0a), static_cast<std::uint8_t>(r.yes_saved_irq));
    } else if (f.msdos_mode && r.univ_imr_port != 0) {
        p.pc.port_out(r.univ_imr_port, static_cast<std::uint8_t>(r.saved_imr));
    }
    // This also clears a pending abort, so a caller that wants to know about one must call
    // abort_requested before leaving.
    remove_break_hook(p);
}

// Changes the mask that a reception copies at its start, so it has to run before receive_bytes. In
// IBM mode with neither a user port on cassette port 0 nor the alternative interface, the mask
// stays as it was.
void select_input_bit(Program& p, bool on) {
    const auto& r = p.record;
    const auto& f = p.flags;
    if (!on) {
        set_input_mask(p, r.input_bit_std);
    } else if (f.ibm_mode) {
        if (f.user_port_available && r.cassette_port == 0)
            set_input_mask(p, r.univ_user_in_bit);
        else if (f.alt_interface)
            set_input_mask(p, r.input_bit_variant);
    } else if (f.yes_mode) {
        set_input_mask(p, r.input_bit_std);
    }
    // Runs after the choice above for on and off alike, so in MS-DOS mode this bit wins if
    // set_input_mask accepts it.
    if (f.msdos_mode) set_input_mask(p, r.univ_user_in_bit);
}

std::uint16_t set_input_mask(Program& p, std::uint16_t mask) {
    // A power of two shares no bit with the number below it: 0x10 & 0x0f is 0 and passes, 0x18 &
    // 0x17 is 0x10 and fails. A rejected mask returns 0 and leaves the current one in place.
    const bool single_bit = mask != 0 && mask <= 0x80 && (mask & (mask - 1)) == 0;
    if (!single_bit) return 0;
    p.tape.reception.input_mask = static_cast<std::uint8_t>(mask);
    return mask;
}

void select_timer_out_port(Program& p, std::uint16_t at_class) {
    p.tape.timer_out_port = at_class == 0 ? detail::k_system_port_c : detail::k_system_port_b;
}

// Both tests run, so one call can show two messages and beep twice.
bool check_data_port(Program& p) {
    const auto& f = p.flags;
    bool ok = f.printer_ports_available || f.cas1_available || f.user_port_available;
    if (!ok) {
        frame::write_heading(p, "Er is geen datapoort geselecteerd!!!");
        frame::error_beep(p);
    }
    if (p.record.cassette_in_port == 0 || p.record.cassette_port < 0) {
        ok = false;
        frame::write_heading(p, "De data invoer poort is incorrect!!!");
        frame::error_beep(p);
    }
    return ok;
}

// Looks only at the shift flag, not at break_seen. The reception loops call it before each
// half-wave measurement, so added work here would fall between two measurements.
bool ctrl_pressed(Program& p) {
    return (p.pc.peek(pc::k_bios_data_segment, pc::k_shift_flags_offset) & pc::k_shift_ctrl) != 0;
}

void clear_ctrl_flag(Program& p) {
    const std::uint8_t flags = p.pc.peek(pc::k_bios_data_segment, pc::k_shift_flags_offset);
    p.pc.poke(pc::k_bios_data_segment, pc::k_shift_flags_offset,
              static_cast<std::uint8_t>(flags & ~pc::k_shift_ctrl));
}

}  // namespace tape
