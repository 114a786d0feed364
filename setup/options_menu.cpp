// The options menu (main-menu key 6) and the tape-format selection.

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"
#include "tape/transfers.h"

namespace setup {

// Sets two fields that must agree: tape_format, the index into format_names, and basicode3_format,
// which is true only for index 1.
void format_selection_dialogue(Program& p) {
    const auto& names = p.record.format_names;
    frame::write_heading(p, "    Selecteer BASICODE-1 cassette formaat");
    frame::write(p, "De cassette-interface werkt in ");
    frame::show_format_name(p);
    frame::write_line(p);
    frame::write_line(p, "De bestaande formaten zijn:");
    // The keys are not the indexes: 1, 3 and N stand for the entries 0, 1 and 2, as the switch
    // below maps them.
    frame::write_line(p, "1) " + names[0] + "     3) " + names[1] + "     N) " + names[2]);
    frame::write(p, "Geef een cijfer, letter, of alleen een return (voor geen wijziging) >> ");
    const char answer = frame::read_answer_key(p);
    frame::line_end(p);
    switch (answer) {
        case '1':
            p.record.tape_format = 0;
            p.flags.basicode3_format = false;
            break;
        case '3':
            p.record.tape_format = 1;
            p.flags.basicode3_format = true;
            break;
        case 'N':
            p.record.tape_format = 2;
            p.flags.basicode3_format = false;
            break;
        default:
            // Any other answer leaves both fields as they were, so the current format stays
            // selected.
            frame::error_beep(p);
            break;
    }
}

namespace {

void show_options(Program& p) {
    frame::clear_screen(p);
    frame::write_heading(p, "    Opties BASICODE-3 interface");
    frame::write_line(p);
    frame::write_line(p, " 1. Selecteer de cassettepoort");
    frame::write_line(p);
    frame::write_line(p, " 2. Selecteer de BASICODE-1 optie");
    if (p.flags.install_mode) {
        frame::write_line(p);
        frame::write_line(p, " 3. Afregelen van de cassette-interface");
        frame::write_line(p);
        frame::write_line(p, std::string(" 4. Schrijf de huidige installatiewaarden naar ") +
                                 frame::k_program_file_name);
        frame::write_line(p);
        frame::write_line(p, " S. Genereer 2400 Hz signaal");
    }
    frame::write_line(p);
    frame::write_line(p, " E. Wijzig de foutafhandeling in \"Lees een databestand\"");
    frame::write_line(p);
    frame::write_line(p);
}

// Works only in install mode. The 8259 dialogue is tried first, for the IBM and universal modes,
// and the YES dialogue after it; a machine in none of these modes gets a beep.
void interrupt_item(Program& p) {
    if (!p.flags.install_mode)
        frame::error_beep(p);
    else if (p.flags.ibm_mode || p.flags.msdos_mode)
        suppress_interrupts(p);
    else if (p.flags.yes_mode)
        suppress_interrupts_yes(p);
    else
        frame::error_beep(p);
}

}  // namespace

// Shows the menu again after each handled key, including one that was refused with a beep by its
// own item. A key without a case beeps too, but leaves the menu.
void options_menu(Program& p) {
    for (;;) {
        show_options(p);
        char key = frame::ask_menu_choice(p);
        frame::clear_screen(p);
        // Folds lower case to upper case so that the letter cases below need only one form: 'e'
        // (101) becomes 101 - 97 + 65 = 69, which is 'E'. Digits pass unchanged.
        if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
        switch (key) {
            case '1':
                port_selection_dialogue(p);
                break;
            case '2':
                format_selection_dialogue(p);
                break;
            case '3':
                adjustment_menu(p);
                break;
            case '4':
                // The item is shown only in install mode, but the key can be typed at any time, so
                // the mode is tested again here.
                if (p.flags.install_mode)
                    store_installation_values(p);
                else
                    frame::error_beep(p);
                break;
            // show_options does not list this key; interrupt_item checks the mode itself.
            case 'I':
                interrupt_item(p);
                break;
            case 'S':
                signal_generator(p);
                break;
            case 'E':
                tape::change_data_error_mode(p);
                break;
            case '0':
            case '9':
                return;
            default:
                frame::error_beep(p);
                return;
        }
    }
}

}  // namespace setup
