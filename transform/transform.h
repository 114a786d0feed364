// The BASICODE to BASICA transformation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frame {
struct Program;
}

namespace transform {

using frame::Program;

// The dialogue: menu form (from_menu true) or after-reading form.
void transform_program(Program& p, bool from_menu);
std::string with_extension(std::string_view name, std::string_view extension);

// The whole pass over the buffer up to end_index, writing to program_text_file.
void transform_lines(Program& p, std::int16_t end_index);

}  // namespace transform
