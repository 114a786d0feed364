// Potentiometer aids: the stability display on the top screen row and the 0/1 level aid.

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"
#include "tape/signal.h"

namespace setup {

namespace {

// Measurements from 11 up to and including 1022 are accepted; others are marked # at once.
constexpr std::uint16_t k_shortest_half_wave = 11;
constexpr std::uint16_t k_no_edge = 1023;
constexpr int k_top_row_cells = 80;
constexpr std::uint16_t k_level_delay_units = 100;

}  // namespace

// Compares each half-period with the one before it and writes one mark per measurement along the
// top row, until Ctrl is pressed. Returns the last measurement, or 0 if there was none or it was
// out of range.
std::uint16_t stability_display(Program& p, std::uint16_t port, std::uint16_t segment) {
    // A Ctrl press from before the start would otherwise end the loop at its first test.
    tape::clear_ctrl_flag(p);
    int previous = 0;
    int cell = 0;
    for (;;) {
        const int last = previous;
        if (tape::ctrl_pressed(p)) {
            tape::clear_ctrl_flag(p);
            return static_cast<std::uint16_t>(last);
        }
        const int m = tape::measure_half_period(p, port);
        char mark = '#';
        if (m < k_shortest_half_wave || m >= k_no_edge) {
            // Forgets the older value, so the next measurement is compared with 0 and not with one
            // from before the disturbance.
            previous = 0;
        } else {
            previous = m;
            // The lower limit is inclusive and the upper one exclusive. With both set to 3 and m =
            // 20, a previous value of 17 to 22 gives a star, and 23 does not.
            if (m - p.setup.stability_lower <= last && last < m + p.setup.stability_upper)
                mark = '*';
        }
        // A text cell is a character byte followed by an attribute byte. The even offset 2 * cell
        // changes the character and keeps its colour; cell 79 is at offset 158.
        p.pc.poke(segment, static_cast<std::uint16_t>(2 * cell), static_cast<std::uint8_t>(mark));
        cell = (cell + 1) % k_top_row_cells;
    }
}

void potentiometer_stability_aid(Program& p) {
    frame::write_heading(p, "  Afregelhulp potmeter, BASICODE cassette-interface.");
    frame::write_line(p, "Het afregelen van de cassette-interface geschied door de potmeter");
    frame::write_line(
        p, "zodanig te verdraaien, zodat op de bovenste tekstregel van het beeldscherm,");
    frame::write_line(p,
                      "alleen maar \"******\" in plaats van \"######\" zijn te zien. De gebruiker");
    frame::write_line(p,
                      "dient er voor te zorgen dat op de ingang van de cassettepoort een signaal");
    frame::write_line(
        p, "met een constante frequentie, bijvoorbeeld de aanlooptoon van een programma,");
    frame::write_line(p, "wordt aangeboden.");
    frame::write_line(p, "Zorg ervoor dat de juiste parallelle printerpoort is geselecteerd!");
    // stability_display writes straight to this segment, so with 0 the marks would land in the
    // interrupt table at the bottom of memory.
    if (p.record.screen_segment == 0) {
        frame::write_line(p, "Er is geen geschikte videokaart aanwezig...");
        frame::error_beep(p);
        frame::wait_for_return(p);
        return;
    }
    // Without a valid cassette input there is no signal to judge, and the display would run
    // on an unconnected port until Ctrl: refused like the tape transfers.
    if (!tape::check_data_port(p)) {
        frame::wait_for_return(p);
        return;
    }
    frame::wait_for_return(p);
    frame::show_abort_hint(p);
    frame::write_line(p, "Start afregelhulp...");
    tape::enter_transfer_mode(p);
    // The input bit is selected inside transfer mode and released before leaving it, so the two
    // pairs of calls stay nested.
    tape::select_input_bit(p, true);
    stability_display(p, p.record.cassette_in_port, p.record.screen_segment);
    tape::select_input_bit(p, false);
    tape::leave_transfer_mode(p);
}

void potentiometer_level_aid(Program& p) {
    const auto& r = p.record;
    const auto& f = p.flags;
    frame::write_heading(p, "  Afregelhulp potmeter, BASICODE cassette-interface.");
    frame::write_line(p, "Het afregelen van de cassette-interface geschied door de potmeter");
    frame::write_line(p, "in die stand te zetten, waarbij de op het beeldscherm afgedrukte");
    frame::write_line(p, "getal net 0 wordt of net 1 wordt!");
    frame::write_line(p, "Zorg ervoor dat de juiste parallelle printerpoort is geselecteerd!");
    frame::write_line(p, "Een druk op een willekeurige toets beeindigt de afregel hulp.");

    // Number 0 is accepted only as the USER port. CAS1 has the same number but leaves
    // user_selected false, and is turned away below.
    const bool user_selected = f.user_port_available && r.cassette_port == 0;
    if (r.cassette_port < 1 && !user_selected) {
        frame::write_line(p, "Er is geen printerpoort geselecteerd ...");
        frame::error_beep(p);
        frame::write_line(p);
        frame::wait_for_return(p);
    } else {
        // The standard bit applies unless a case below replaces it: the USER bit for a selected
        // USER port or in universal mode, the variant bit for the alternative interface on a
        // printer port.
        std::uint16_t mask = r.input_bit_std;
        if (f.ibm_mode) {
            if (user_selected)
                mask = r.univ_user_in_bit;
            else if (f.alt_interface)
                mask = r.input_bit_variant;
        } else if (f.msdos_mode) {
            mask = r.univ_user_in_bit;
        }
        // The YES user port has to be opened before the loop reads it and closed again afterwards;
        // both calls depend on this one flag.
        const bool yes_port = f.user_port_available && f.yes_mode;
        frame::write(p, "Start afregeling ...   ");
        frame::highlight_on(p);
        if (yes_port) tape::yes_user_port_open(p);
        while (!p.pc.bios_key_waiting()) {
            // Steps back over the previous digit so that the new one replaces it. The first time
            // it steps onto a space at the end of the start message.
            frame::write(p, "\b");
            frame::write(p, (p.pc.port_in(r.cassette_in_port) & mask) != 0 ? "1" : "0");
            frame::delay_units(p, k_level_delay_units);
        }
        if (yes_port) tape::yes_user_port_close(p);
        frame::highlight_off(p);
        frame::line_end(p);
    }
    frame::line_end(p);
    // Discards the key that ended the loop, so that the menu does not take it as its next choice.
    frame::flush_keyboard(p);
}

}  // namespace setup
