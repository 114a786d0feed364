// Run-time flags: derived at start-up from the installation record and the switches,
// changed by a few dialogues, never stored.
#pragma once

namespace frame {

struct RunFlags {
    bool install_mode = false;
    bool boot_mode = false;
    bool no_screen_output = false;
    bool soft_timer_mode = false;
    bool ibm_mode = true;
    bool basicode3_format = true;
    bool data_error_stop = true;
    bool ibm_at_mode = false;
    bool yes_mode = false;
    bool alt_interface = false;
    bool msdos_mode = false;
    bool ansi_mode = false;
    bool may_use_bios = true;
    bool speaker_on = false;
    bool quit_requested = false;
    bool cas1_available = false;
    bool printer_ports_available = false;
    bool user_port_available = false;
};

}  // namespace frame
