// Start-up and the exit report.
#include <string>

#include "frame/console_io.h"
#include "frame/main_menu.h"
#include "frame/program.h"
#include "frame/switches.h"
#include "pc/console.h"
#include "setup/setup.h"
#include "tape/signal.h"

namespace frame {

namespace {

constexpr const char* k_title_lines[3] = {
    "BASICODE-3 cassette-interface voor de PC",
    "Versie 3.0 (december 2026)",
    "Vrij te gebruiken en te verspreiden, niet voor verkoop",
};

// Runs as the exit handler that install_exit_report registers. With exit code 0 it prints nothing;
// otherwise it shows the code and the error address in hex. Either way it puts back the handler
// that was in force before.
void exit_report(Program& p) {
    pc::Dos& dos = p.pc.dos();
    if (dos.exit_code() != 0) {
        line_end(p);
        write_line(p, "Fout = " + hex_word(dos.exit_code()));
        const pc::FarPtr at = dos.error_address();
        write_line(p, "Gevonden op adres = " + hex_word(at.segment) + ":" + hex_word(at.offset));
    }
    dos.set_exit_handler(p.record.saved_exit_handler);
}

void choose_console_mode(Program& p) {
    // YES, ANSI and MS-DOS modes all turn direct video off, but YES mode still uses the screen
    // driver; only the other two go through the DOS handles.
    const RunFlags& f = p.flags;
    const bool direct = !(f.yes_mode || f.ansi_mode || f.msdos_mode);
    p.pc.console().set_direct_video(direct);
    p.pc.console().set_check_snow(direct);
    p.console_mode =
        (f.msdos_mode || f.ansi_mode) ? ConsoleMode::dos_handles : ConsoleMode::screen_driver;
}

void start_banner(Program& p) {
    line_end(p);
    line_end(p);
    for (const char* line : k_title_lines) write_heading(p, line);
    line_end(p);
    line_end(p);
    delay_units(p, 1000);
    write(p, "  ");
    wait_for_return(p);
}

void install_exit_report(Program& p) {
    pc::Dos& dos = p.pc.dos();
    // The old handler is kept in the record, so this must come after load_install_record, which
    // replaces the whole record.
    p.record.saved_exit_handler = dos.exit_handler();
    dos.set_exit_handler(p.pc.register_entry([&p] { exit_report(p); }));
}

// The installation record as stored at the end of the program's own executable.
void load_install_record(Program& p) {
    // On an empty path, a failed read or a wrong marker, p.record keeps the values it already has.
    const std::string& exe = p.pc.dos().executable_path();
    if (exe.empty()) return;
    pc::ByteFile file(p.pc.dos());
    if (file.assign(exe) != pc::io::ok || file.open_read() != pc::io::ok) return;
    std::uint64_t size = 0;
    // The size test comes first because the subtraction is unsigned and would wrap on a file
    // shorter than the record.
    if (file.size(size) == pc::io::ok && size >= k_record_size &&
        file.seek(size - k_record_size) == pc::io::ok) {
        std::array<std::uint8_t, k_record_size> bytes{};
        std::size_t got = 0;
        if (file.read(bytes, got) == pc::io::ok && got == k_record_size &&
            bytes[k_tail_marker_offset] == 0x34 && bytes[k_tail_marker_offset + 1] == 0x12)
            p.record = decode(bytes);
    }
    file.close();
}

}  // namespace

// The order matters: the flags are derived from the loaded record, the switches then override
// both, and the console mode depends on the final flags.
int run_program(Program& p) {
    load_install_record(p);
    keep_indexes_in_range(p.record);
    install_exit_report(p);
    p.pc.dos().set_check_break(false);
    p.pc.dos().set_check_eof(false);
    p.flags.quit_requested = false;
    tape::clear_program_buffer(p.buffer);
    derive_run_flags(p);
    parse_switches(p);
    choose_console_mode(p);
    start_banner(p);
    setup::start_up_installation(p);
    if (p.flags.ibm_at_mode) tape::select_timer_out_port(p, 1);
    // A nonzero result only warns and skips the tolerance step; the main menu still follows.
    if (tape::apply_speed_value(p, p.record.speed_value) != 0) {
        write_warning_label(p);
        write_line(p, " pulsbreedte instelling is waarschijnlijk incorrect.");
        line_end(p);
        error_beep(p);
        wait_for_return(p);
    } else {
        setup::apply_tolerance(p);
    }
    main_menu(p);
    return 0;
}

}  // namespace frame
