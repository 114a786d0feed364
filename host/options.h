// The host's command line: the options of the virtual PC and of the extraction, defined once
// (the help text is made from the definitions) and checked strictly. Arguments that do not
// start with "--" are the program's own switches (/INIT, /BOOT, ...) and pass through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

struct HostOptions {
    enum class Action { run, extract, help, version, list_devices };
    Action action = Action::run;
    std::string help_text;  // for Action::help

    pc::MachineOptions machine;  // tape_in holds the one recording of a normal run
    std::vector<std::string> recordings;  // every --tape-in, in order
    bool screen_dump = false;
    std::string early_keys;  // --keys, escapes resolved

    // The extraction.
    std::filesystem::path extract_dir;
    std::optional<int> format;  // 1 or 3
    bool transcript = false;
    int jobs = 1;
};

// Parses the command line into `out`. Returns the message of the first bad option (the
// caller reports it and ends with exit status 2).
std::optional<std::string> parse_host_options(int argc, const char* const* argv, HostOptions& out);

// C escapes of --keys and --key-at (\r, \n, \t, \\, \xHH); none when an escape is bad.
std::optional<std::string> unescape_keys(const std::string& text);

}  // namespace host
