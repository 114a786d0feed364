// Command-line switches and the derivation of the run-time flags.
#pragma once

#include <string>
#include <string_view>

namespace frame {

struct Program;

// Run-time flags from the installation record, as at every start.
void derive_run_flags(Program& p);

std::string param_upper(Program& p, std::size_t i);  // parameter i, numbered from 1
bool switch_present(Program& p, std::string_view switch_text);
void parse_switches(Program& p);

}  // namespace frame
