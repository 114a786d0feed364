// Calibration, adjustment aids, options and installation dialogues.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame {
struct Program;
}

namespace setup {

using frame::Program;

// Options menu, cassette-port and format selection.
void options_menu(Program& p);
int count_printer_ports(Program& p);
void select_cassette_port(Program& p, int n);
void check_ports_at_startup(Program& p);
void port_selection_dialogue(Program& p);
void format_selection_dialogue(Program& p);

// Machine detection, start-up installation and video checks.
void start_up_installation(Program& p);
void check_imr_port(Program& p);
void screen_check(Program& p);

// Universal MS-DOS mode settings.
void universal_settings_dialogue(Program& p);
std::uint16_t parse_hex(std::string_view text, int max_digits);

// Processing-speed value and its calibration.
void apply_tolerance(Program& p);
void set_tolerance(Program& p, std::uint16_t t);
std::int16_t calibrate_with_timer(Program& p, std::uint16_t port, std::uint16_t samples);
void adjust_measured_speed(Program& p, std::int16_t& value);
void change_speed_dialog(Program& p);
void special_speed_dialog(Program& p);
void speed_dialog(Program& p, int method);

// Adjustment aids and signal generator.
void adjustment_menu(Program& p);
void signal_generator(Program& p);
void potentiometer_stability_aid(Program& p);
void potentiometer_level_aid(Program& p);
std::uint16_t stability_display(Program& p, std::uint16_t port, std::uint16_t segment);
void pulse_dialog(Program& p, int mode);

// Interrupt survey and suppression.
void interrupt_survey(Program& p);
void suppress_interrupts(Program& p);
void suppress_interrupts_yes(Program& p);

// Storing installation values in the executable.
void store_installation_values(Program& p);

}  // namespace setup
