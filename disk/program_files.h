// Loading and saving programs on disk.
#pragma once

#include <cstdint>
#include <string_view>

namespace frame {
struct Program;
}

namespace disk {

using frame::Program;

// The end_index here is a reference the call can change, while write_buffer_to_file takes its own
// by value.
void load_file_into_buffer(Program& p, std::string_view name, std::int16_t& end_index, bool raw);
bool write_buffer_to_file(Program& p, std::string_view name, std::int16_t end_index);
// No result comes back, so write_program tests p.buffer.empty() afterwards.
void load_program_from_disk(Program& p);
void save_program_to_disk(Program& p);
std::uint16_t file_byte_size(Program& p, std::string_view name);

}  // namespace disk
