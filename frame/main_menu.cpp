/*
 * Runs the main menu: draw the screen, read one choice, clear the screen and carry the choice out,
 * until the quit flag is set. The actions hand programs to one another through p.buffer, so tape,
 * disk and transform steps are chained by testing whether it is empty. The tape format in the
 * record decides whether a program gets the extra BASICODE-3 treatment.
 */
#include "frame/main_menu.h"

#include "disk/buffer_views.h"
#include "disk/program_files.h"
#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"
#include "tape/signal.h"
#include "tape/transfers.h"
#include "transform/transform.h"

namespace frame {

namespace {

constexpr const char* k_menu_title = "BASICODE-3 vertaalprogramma: hoofdmenu";

void show_menu(Program& p) {
    clear_screen(p);
    write_heading(p, k_menu_title);
    write(p, "Het vertaalprogramma werkt in ");
    // The name is read from the record at each redraw, so a changed format shows up the next time
    // round.
    show_format_name(p);
    line_end(p);
    line_end(p);
    write_line(p, " 1.  Lees een programma");
    line_end(p);
    write_line(p, " 2.  Schrijf een programma");
    line_end(p);
    write_line(p, " 3.  Lees een databestand");
    line_end(p);
    write_line(p, " 4.  Schrijf een databestand");
    line_end(p);
    line_end(p);
    write_line(p, "0=stop  5=trans  6=opties  A=ASCII  L=laad  S=schrijf");
}

void write_program(Program& p) {
    if (!p.buffer.empty() && !p.flags.boot_mode) {
        write_line(p, "De programma buffer is niet leeg. Wilt u de inhoud");
        write(p, "van de buffer, naar de cassette schrijven? Type J/n ");
        // Only N fetches another program; any other answer, Return alone included, writes the
        // present buffer.
        if (read_answer_key(p) == 'N') disk::load_program_from_disk(p);
    } else {
        disk::load_program_from_disk(p);
    }
    // Tested again because loading may have left the buffer empty, and then nothing goes to tape.
    if (!p.buffer.empty()) {
        // Format 1 is BASICODE-3; its text is cleaned before the tape write, so the cleaned text
        // is what gets written.
        if (p.record.tape_format == 1) disk::clean_up_buffer_text(p);
        tape::write_program_to_tape(p);
    }
}

void dispatch(Program& p, char key) {
    switch (key) {
        case '0': p.flags.quit_requested = true; break;
        case '1':
            if (!tape::check_data_port(p)) break;
            tape::read_program_from_tape(p);
            if (!p.buffer.empty()) {
                if (p.record.tape_format == 1) {
                    // BASICODE-3 programs go to the transform step, while the other formats are
                    // saved to disk directly.
                    transform::transform_program(p, false);
                } else {
                    disk::save_program_to_disk(p);
                }
            }
            break;
        case '2':
            // The tape check runs only when the port check has succeeded; if either fails, the key
            // just beeps.
            if (tape::check_data_port(p) && tape::can_write_tape(p)) {
                write_program(p);
            } else {
                error_beep(p);
            }
            break;
        case '3':
            if (tape::check_data_port(p)) tape::read_data_file_from_tape(p);
            break;
        case '4':
            if (tape::check_data_port(p) && tape::can_write_tape(p)) {
                tape::write_data_file_to_tape(p);
            } else {
                error_beep(p);
            }
            break;
        case '5': transform::transform_program(p, true); break;
        case '6': setup::options_menu(p); break;
        case 'A':
            if (!p.buffer.empty()) {
                disk::show_buffer_as_text(p, p.buffer.buffer_end);
            } else {
                error_beep(p);
            }
            break;
        case 'D':
            // This key and T are not listed on the menu; outside install mode they beep like an
            // unknown key.
            if (!p.buffer.empty() && p.flags.install_mode) {
                disk::show_buffer_as_numbers(p, p.buffer.buffer_end);
            } else {
                error_beep(p);
            }
            break;
        case 'L': disk::load_program_from_disk(p); break;
        case 'S': disk::save_program_to_disk(p); break;
        case 'T':
            if (p.flags.install_mode) {
                setup::pulse_dialog(p, 2);
            } else {
                error_beep(p);
            }
            break;
        // Accepted silently; without this case it would beep as unknown.
        case '9': break;
        default: error_beep(p); break;
    }
}

}  // namespace

void main_menu(Program& p) {
    // The flag is tested between rounds, so a chosen action finishes first. If it is already set
    // on entry, no menu appears.
    while (!p.flags.quit_requested) {
        show_menu(p);
        const char key = ask_menu_choice(p);
        clear_screen(p);
        dispatch(p, key);
    }
}

}  // namespace frame
