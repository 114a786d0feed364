// Buffer views and clean-up.
#pragma once

#include <cstdint>

namespace frame {
struct Program;
}

namespace disk {

using frame::Program;

void show_buffer_as_text(Program& p, std::int16_t end_index);
void show_buffer_as_numbers(Program& p, std::int16_t end_index);
// Both clean-ups change the buffer in place; only clean_up_buffer_text can also change its length.
void replace_control_characters(Program& p);
void clean_up_buffer_text(Program& p);

}  // namespace disk
