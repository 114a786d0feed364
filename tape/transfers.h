// The tape transfers: programs and data files between tape and buffer or disk.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame {
struct Program;
}

namespace tape {

using frame::Program;

void read_program_from_tape(Program& p);
void show_starts_on_return(Program& p, std::string_view word);
void wait_for_tape_read(Program& p);

void write_program_to_tape(Program& p);
void prepare_boot_file(Program& p);
bool can_write_tape(Program& p);
std::uint16_t compute_half_period_delay(Program& p, std::uint16_t speed_value);
void wait_for_tape_write(Program& p);

void read_data_file_from_tape(Program& p);
void change_data_error_mode(Program& p);
void write_data_file_to_tape(Program& p);

}  // namespace tape
