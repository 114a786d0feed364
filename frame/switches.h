// Command-line switches and the derivation of the run-time flags.
#pragma once

namespace frame {

struct Program;

// Run-time flags from the installation record, as at every start.
void derive_run_flags(Program& p);

void parse_switches(Program& p);

}  // namespace frame
