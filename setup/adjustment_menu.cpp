// The adjustment menu (options item 3): the speed dialogues and the potentiometer aids.

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"

namespace setup {

namespace {

void show_adjustment_menu(Program& p) {
    frame::clear_screen(p);
    frame::write_heading(p, "     Afregelen van de cassette-interface.");
    frame::write_line(p);
    frame::write_line(p, "  1. Wijzig de huidige verwerkingssnelheid.");
    frame::write_line(p);
    frame::write_line(p, "  2. Bepaal/wijzig de huidige verwerkingssnelheid automatisch.");
    frame::write_line(p, "     (alleen mogelijk voor echte IBM PC en compatibele systemen)");
    frame::write_line(p);
    frame::write_line(p, "  3. Afregeling van de potmeter met behulp van een testtoon.");
    frame::write_line(p, "     (alleen geschikt voor echte IBM PC en compatibele systemen,");
    frame::write_line(p, "      die zijn uitgerust met een CGA of MCA)");
    frame::write_line(p);
    frame::write_line(p, "  4. Alternatieve afregeling van de potmeter.");
    frame::write_line(p);
    frame::write_line(p, "  5. Beoordeel de pulsbreedte van het te lezen programma.");
    frame::write_line(p);
    frame::write_line(p);
    // The line is not ended here, so the cursor stays on this row when the key is asked for.
    frame::write(p, "     ");
}

}  // namespace

// Shows the menu again after each finished item. The keys 0 and 9 return to the caller, and so
// does an unknown key, after a beep, so a mistyped key leaves the menu instead of asking again.
void adjustment_menu(Program& p) {
    for (;;) {
        show_adjustment_menu(p);
        const char key = frame::ask_menu_choice(p);
        // Cleared before the dispatch, so that each dialogue starts on an empty screen and need
        // not remove the menu itself.
        frame::clear_screen(p);
        switch (key) {
            case '0':
            case '9':
                return;
            case '1':
                change_speed_dialog(p);
                break;
            case '2':
                special_speed_dialog(p);
                break;
            case '3':
                potentiometer_stability_aid(p);
                break;
            case '4':
                potentiometer_level_aid(p);
                break;
            case '5':
                // pulse_dialog tests only for mode 2, the readability test. The 3 passed here
                // therefore takes its other branch, which records half-periods instead of a bit
                // trace.
                pulse_dialog(p, 3);
                break;
            default:
                frame::error_beep(p);
                return;
        }
    }
}

}  // namespace setup
