// The main menu loop.
#pragma once

namespace frame {

struct Program;

void main_menu(Program& p);
void install_exit_report(Program& p);
void load_install_record(Program& p);

}  // namespace frame
