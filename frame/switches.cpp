#include "frame/switches.h"

#include <string>
#include <string_view>

#include "frame/program.h"
#include "setup/setup.h"

namespace frame {

void derive_run_flags(Program& p) {
    const InstallRecord& r = p.record;
    RunFlags& f = p.flags;
    f.install_mode = false;
    f.boot_mode = false;
    f.no_screen_output = false;
    f.soft_timer_mode = false;
    f.ibm_mode = true;
    f.basicode3_format = r.tape_format == 1;
    f.data_error_stop = r.data_error_mode == 1;
    f.ibm_at_mode = r.machine_type == 2;
    f.yes_mode = r.machine_type == 3;
    f.alt_interface = r.interface_variant == 2 && r.machine_type <= 2;
    f.msdos_mode = r.machine_type == 4;
    f.ansi_mode = r.ansi_output != 0;
    f.may_use_bios = r.use_bios != 0;
    f.speaker_on = r.speaker_sound != 0;
    f.quit_requested = false;
    f.cas1_available = false;
    f.printer_ports_available = false;
    f.user_port_available = false;
}

namespace {

// An IBM machine named on the command line is that machine for this run, also over a stored
// Philips YES or MS-DOS type: the modes of those machines (their registers, user port and
// video segment) must not be used on IBM hardware. The AT class and software timing are
// settled by the hardware tests of the start-up installation.
void set_ibm_machine(Program& p, std::uint16_t machine_type, std::uint16_t imr_port) {
    p.record.machine_type = machine_type;
    p.record.imr_port = imr_port;
    p.flags.ibm_mode = true;
    p.flags.yes_mode = false;
    p.flags.msdos_mode = false;
}

// Parameter i of the command line, numbered from 1: upper case, cut like a file name.
std::string param_upper(Program& p, std::size_t i) {
    const auto& params = p.pc.dos().params();
    if (i == 0 || i > params.size()) return {};
    std::string s = params[i - 1].substr(0, k_file_name_max);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool switch_present(Program& p, std::string_view switch_text) {
    const std::size_t n = p.pc.dos().params().size();
    for (std::size_t i = 1; i <= n; ++i) {
        p.file_name = param_upper(p, i);  // the shared name serves as scratch space
        if (p.file_name == switch_text) return true;
    }
    return false;
}

}  // namespace

void parse_switches(Program& p) {
    InstallRecord& r = p.record;
    RunFlags& f = p.flags;
    const bool any = !p.pc.dos().params().empty();
    if (any || r.machine_type == 3 || r.machine_type == 4) {
        if (switch_present(p, "/INIT")) f.install_mode = true;
        if (switch_present(p, "/BOOT")) {
            f.boot_mode = true;
            r.tape_format = 0;
        }
        if (switch_present(p, "/SCREEN")) f.no_screen_output = true;

        if (switch_present(p, "/IBMXT")) {
            set_ibm_machine(p, 0, 0x21);
        } else if (switch_present(p, "/IBMAT")) {
            set_ibm_machine(p, 2, 0x21);
        } else if (switch_present(p, "/ADVANCE")) {
            set_ibm_machine(p, 1, 0x22);
        } else if (switch_present(p, "/YES") || r.machine_type == 3) {
            r.machine_type = 3;
            r.user_port_present = 1;
            f.ibm_at_mode = f.msdos_mode = f.ibm_mode = false;
            f.yes_mode = f.soft_timer_mode = true;
            r.alt_screen_segment = static_cast<std::uint16_t>(
                p.pc.peek_word(0x0000, r.yes_screen_ptr_off) + r.yes_screen_seg_add);
            r.user_in_port = static_cast<std::uint16_t>(r.yes_io_base + 0x10);
            r.user_out_port = static_cast<std::uint16_t>(r.yes_io_base + 0x12);
        } else if (switch_present(p, "/MSDOS") || r.machine_type == 4) {
            r.machine_type = 4;
            r.user_port_present = 1;
            f.ibm_at_mode = f.yes_mode = f.ibm_mode = false;
            f.msdos_mode = f.soft_timer_mode = true;
            if (f.install_mode) setup::universal_settings_dialogue(p);
            r.alt_screen_segment = r.univ_screen_segment;
        }

        r.use_bios = (switch_present(p, "/NOBIOS") && r.machine_type == 4) ? 0 : 1;
        f.may_use_bios = r.use_bios != 0;

        f.ansi_mode = switch_present(p, "/ANSI");
        r.ansi_output = 0;

        if (switch_present(p, "/NOSOUND")) {
            f.speaker_on = false;
            r.speaker_sound = 0;
        } else {
            f.speaker_on = true;
            r.speaker_sound = 1;
        }

        if (switch_present(p, "/KOPPEL") || switch_present(p, "/TRX")) {
            f.alt_interface = true;
            r.interface_variant = 2;
        } else {
            r.interface_variant = 0;
            if (f.install_mode) f.alt_interface = false;
        }
    }
    p.file_name.clear();
}

}  // namespace frame
