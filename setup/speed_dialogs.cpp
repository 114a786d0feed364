// The processing-speed dialogues: typing the value, and measuring it by the timer method
// (IBM-compatible hardware) or the tick method (near-compatibles such as the Philips YES).

#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"
#include "tape/signal.h"

namespace setup {

namespace {

// Obtains a processing-speed value, by measurement or from the keyboard, and puts it into use. An
// accepted value goes to the tape layer through apply_speed_value and into the record, after which
// apply_tolerance derives the tolerances from it. The special dialogue only decides whether
// measuring may start and by which method, then hands over to speed_dialog. A value outside 11 to
// 254 never reaches the record.
constexpr std::int32_t k_speed_min = 11;
constexpr std::int32_t k_speed_max = 254;
constexpr std::uint16_t k_timer_samples = 100;

// The transfer mask is ORed in, so interrupts that were already masked stay masked, and the old
// mask is put back as soon as counting ends. The result is corrected afterwards: an average of 20
// passes comes back from the calibration as 23 and leaves here as 26. An aborted run stays -1,
// because the correction skips values that are not positive.
std::int16_t measure_by_timer(Program& p) {
    auto& r = p.record;
    r.saved_imr = p.pc.port_in(r.imr_port);
    p.pc.port_out(r.imr_port, static_cast<std::uint8_t>(r.saved_imr | r.imr_mask_transfer));
    std::int16_t v = calibrate_with_timer(
        p, p.flags.ibm_at_mode ? r.timer_out_port_at : r.timer_out_port_xt, k_timer_samples);
    p.pc.port_out(r.imr_port, static_cast<std::uint8_t>(r.saved_imr));
    adjust_measured_speed(p, v);
    return v;
}

void show_installed_speed(Program& p) {
    frame::write_line(p, "Het programma is geinstalleerd met de verwerkingssnelheid " +
                             std::to_string(p.record.speed_value));
}

}  // namespace

void speed_dialog(Program& p, int method) {
    frame::write_heading(p, "Afregeling leesprogramma op verwerkingssnelheid.");
    frame::write_line(p, "Ingeval van problemen dient men de Control-Break in te drukken");
    frame::write_line(p, "Als dit niet helpt, dan is het programma vastgelopen...");
    frame::write_line(p);

    // Method 0 is only a request: without IBM mode the tick method is used all the same.
    const bool timer_method = method == 0 && p.flags.ibm_mode;
    const std::int16_t v = timer_method ? measure_by_timer(p) : tape::measure_ticks(p);

    frame::write_line(p, "De verwerkingssnelheid is " + std::to_string(v));
    // A negative result, such as the -1 of an aborted calibration, is shown but changes nothing in
    // the record.
    if (v >= 0) {
        if (v < k_speed_min || v > k_speed_max) {
            frame::write_line(p, "De gelezen waarde voor de pulsbreedte is ongeschikt.");
            frame::write_line(p, "Dit kan komen doordat uw machine te langzaam is, bijvoorbeeld");
            frame::write_line(p, "een klokfrequentie van minder dan 4 MHz bezit, of veel te snel");
            frame::write_line(p, "is, bijvoorbeeld een klokfrequentie van meer dan 9.5 MHz bezit.");
        } else {
            p.record.speed_value = static_cast<std::uint16_t>(v);
            // The tick method's value takes effect at once, like the other two methods'.
            if (!timer_method) tape::apply_speed_value(p, p.record.speed_value);
            // Must follow the store, since the tolerance is computed from the record: speed 72
            // gives 72 / 9 = 8.
            apply_tolerance(p);
        }
    }
    frame::write_line(p);
    frame::wait_for_return(p);
}

void special_speed_dialog(Program& p) {
    if (!p.flags.soft_timer_mode) {
        speed_dialog(p, 0);
        return;
    }
    if (!p.flags.may_use_bios) {
        frame::error_beep(p);
        return;
    }
    frame::write_heading(p, "Speciale verwerkingssnelheid berekening");
    frame::write_line(p, "De berekening van de verwerkingssnelheid geschied met behulp");
    frame::write_line(p, "van de 20 ms tijd interrupt (INT 1C). Dit betekent dat deze");
    frame::write_line(p, "functie alleen zal functioneren op MS-DOS computers die beschikken");
    frame::write_line(p, "over een bijna IBM-PC compatibele BIOS doch niet beschikken over");
    frame::write_line(p, "IBM-PC compatibele hardware, zoals de Philips YES computer.");
    frame::write_line(p, "Indien u denkt te beschikken over een ongeschikte computer");
    frame::write_line(p, "vervolg deze opdracht dan niet!");
    for (int i = 0; i < 3; ++i) frame::error_beep(p);
    frame::write_line(p);
    frame::write(p, "Wilt u de opdracht vervolgen? Type j/N: ");
    const char answer = frame::read_answer_key(p);
    // Method 1 forces the tick method even when IBM mode is set; an answer other than J or Y
    // leaves the speed as it was.
    if (answer == 'J' || answer == 'Y') speed_dialog(p, 1);
}

void change_speed_dialog(Program& p) {
    frame::write_heading(p, "  Wijzig de huidige verwerkingssnelheid.");
    frame::write_line(p, "Het programma kan worden aangepast aan de verwerkingssnelheid van de");
    frame::write_line(p, "computer. Hiervoor dient men de verwerkingssnelheidswaarde te wijzigen.");
    show_installed_speed(p);
    frame::write_line(p);
    frame::write(p, "Geef voor wijziging een getal (" + std::to_string(k_speed_min) + " - " +
                        std::to_string(k_speed_max) + "), anders een return >> ");
    const std::string line = frame::read_line(p, 5);
    if (line.empty()) {
        frame::error_beep(p);
    } else {
        std::int32_t n = 0;
        // The order of these tests matters. The range is checked on the 32-bit number, because
        // 65547 cut to 16 bits would pass as 11. The tape layer is asked last, so it sees only
        // values in range, and its refusal (not 0) also leaves the record unchanged.
        if (!frame::parse_number(line, n) || n < k_speed_min || n > k_speed_max ||
            tape::apply_speed_value(p, static_cast<std::uint16_t>(n)) != 0) {
            frame::write_line(p, "Geen wijziging, onjuiste invoer...");
            frame::error_beep(p);
            frame::wait_for_return(p);
        } else {
            p.record.speed_value = static_cast<std::uint16_t>(n);
            apply_tolerance(p);
        }
    }
    frame::line_end(p);
}

}  // namespace setup
