// The main menu loop.
#pragma once

namespace frame {

struct Program;

void main_menu(Program& p);

}  // namespace frame
