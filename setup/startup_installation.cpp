// Machine detection and the start-up installation, run once at every start.
//
// The tests tell the IBM XT class (8253 OUT2 readable on 62h bit 5, mask register at 21h),
// the IBM AT class (OUT2 on 61h bit 5, mask register at 21h) and the Advance B (OUT2 on 62h,
// mask register answering at 22h while 21h reads 0) apart. The Philips YES and the
// universal MS-DOS mode are set up by the switches and skip the hardware tests.

#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"
#include "tape/signal.h"

namespace setup {

namespace {

constexpr std::uint16_t k_tone_test_hz = 2400;
constexpr std::uint32_t k_toggle_reads = 256;
constexpr std::uint16_t k_machine_xt = 0;
constexpr std::uint16_t k_machine_advance = 1;
constexpr std::uint16_t k_machine_at = 2;

const std::string& machine_name(Program& p, std::uint16_t type) {
    return p.record.machine_names[type];
}

bool timer_output_toggles(Program& p, std::uint16_t port) {
    const std::uint8_t mask = static_cast<std::uint8_t>(p.record.timer_out_mask);
    frame::tone_on(p, k_tone_test_hz);
    const auto first = static_cast<std::uint8_t>(p.pc.port_in(port) & mask);
    const bool changed = p.pc.poll_until_change(port, mask, first, k_toggle_reads) != 0;
    frame::tone_off(p);
    return changed;
}

bool timer_seen_on(Program& p, std::uint16_t port) {
    return timer_output_toggles(p, port) && timer_output_toggles(p, port);
}

// A timer output that cannot be seen always means software timing for tape writing, also
// in the case that the repeated test disagrees with the first one while the speaker is on
// (the timer engine would otherwise wait for an output that never changes).
bool confirm_timer_and_sound(Program& p) {
    auto& f = p.flags;
    const std::uint16_t port =
        f.ibm_at_mode ? p.record.timer_out_port_at : p.record.timer_out_port_xt;
    const bool seen = timer_seen_on(p, port);
    if (seen && f.speaker_on) {
        f.speaker_on = false;
        p.record.speaker_sound = 0;
    }
    f.soft_timer_mode = !seen;
    return seen;
}

void timer_presence_test(Program& p) {
    auto& r = p.record;
    auto& f = p.flags;
    const bool a = timer_seen_on(p, r.timer_out_port_xt);
    const bool b = timer_seen_on(p, r.timer_out_port_at);

    int code = 0;
    if (a && r.machine_type > 1) code = 1;
    if (b && r.machine_type <= 1) code += 2;
    if (a && b) code += 4;

    if (a != b && code == 0) {
        f.ibm_at_mode = b;
        frame::write(p, "Teller aanwezig op ");
        frame::write(p, machine_name(p, b ? k_machine_at : k_machine_xt));
        frame::write_line(p, " (compatible).");
        frame::write_line(p);
        confirm_timer_and_sound(p);
        return;
    }

    frame::error_beep(p);
    frame::blink_on(p);
    frame::write_line(p, "Er zijn hardware problemen waargenomen.");
    frame::highlight_off(p);
    std::uint16_t proposal = 0;
    if (code == 1) {
        proposal = k_machine_xt;
    } else if (code == 2) {
        proposal = k_machine_at;
    } else {
        frame::write_line(p, "Uw systeem is beslist geen IBM PC (compatible).");
        f.soft_timer_mode = true;
        frame::write_line(p);
        return;
    }

    frame::write(p, "U beschikt kennelijk over een ");
    frame::highlight_on(p);
    frame::write(p, machine_name(p, proposal));
    frame::highlight_off(p);
    frame::write_line(p, " (compatible).");
    frame::write_line(p, "Indien u een ander systeem heeft dan de hierboven genoemde,");
    frame::write(p, "toets dan N(ee) in, geef anders alleen een return: ");
    const char answer = frame::read_answer_key(p);
    frame::line_end(p);
    if (answer == 'N') {
        f.soft_timer_mode = true;
        return;
    }
    f.ibm_at_mode = b;
    if (f.ibm_at_mode)
        r.machine_type = k_machine_at;
    else
        r.machine_type = p.pc.port_in(0x21) != 0 ? k_machine_xt : k_machine_advance;
    confirm_timer_and_sound(p);
}

}  // namespace

void check_imr_port(Program& p) {
    auto& r = p.record;
    if (!p.flags.ibm_mode) return;

    const std::uint8_t port22 = p.pc.port_in(0x22);
    const std::uint8_t port21 = p.pc.port_in(0x21);
    const bool advance_seen = port22 != 0 && port21 == 0;
    if (!(advance_seen && r.imr_port != 0x22)) {
        if (p.pc.port_in(0x21) == 0) {
            const std::uint8_t again22 = p.pc.port_in(0x22);
            const std::uint8_t port20 = p.pc.port_in(0x20);
            if (again22 != port20) return;  // inconclusive
        }
        if (r.imr_port == 0x21) return;
    }

    std::uint16_t proposal = r.imr_port == 0x22 ? k_machine_xt : k_machine_advance;
    if (r.machine_type == k_machine_at && proposal == k_machine_xt) proposal = k_machine_at;

    frame::write_warning_label(p);
    frame::write(p, " U beschikt kennelijk over een ");
    frame::highlight_on(p);
    frame::write(p, machine_name(p, proposal));
    frame::highlight_off(p);
    frame::write_line(p, " computer.");
    frame::error_beep(p);
    frame::write_line(p, "Configureer uw computer indien nodig (zie de handleiding).");
    if (p.flags.install_mode) {
        frame::write_line(p, "Type ja in, als het systeem mag worden geconfigureerd voor");
        frame::write(p, "een " + machine_name(p, proposal) + ", type anders nee in. Type j/N >> ");
        const char answer = frame::read_answer_key(p);
        if (answer == 'J' || answer == 'Y') {
            r.imr_port = proposal == k_machine_advance ? 0x22 : 0x21;
            r.machine_type = proposal;
        }
    }
    frame::write_line(p);
}

void start_up_installation(Program& p) {
    frame::clear_screen(p);
    frame::write_heading(p, "  BASICODE-3  installatie");
    screen_check(p);
    if (p.flags.ibm_mode) timer_presence_test(p);
    if (p.flags.soft_timer_mode && p.flags.install_mode) {
        frame::write_line(p, "Software emulatie 8253 t.b.v. BASICODE schrijffuncties");
        frame::write_line(p);
    }
    check_imr_port(p);
    check_ports_at_startup(p);
    if (p.flags.install_mode) {
        frame::write_line(p);
        frame::write_line(p, std::string(frame::k_program_file_name) + " is aangepast voor de " +
                                 machine_name(p, p.record.machine_type) + " computer.");
    }
    tape::check_data_port(p);
    frame::write_line(p);
    frame::wait_for_return(p);
}

}  // namespace setup
