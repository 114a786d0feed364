// Runs BASIC text in PC-BASIC headless through the driver script beside this file: the
// runtime from the build folder is loaded, the program merged and run with a stream of keys.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace runtime_testing {

bool pcbasic_installed();

struct RunRequest {
    std::string program;  // BASICA text of the program (lines 1000 and up)
    std::string keys;     // one key per character; {up} {down} {left} {right} {del} {f1}.. {wait}
    bool repeat_keys = false;
    double seconds = 3.0;  // Ctrl-Break after this long
    std::string video = "vga";
    std::vector<std::string> vars;    // with their type sign: "IN!", "SR$"
    std::vector<std::string> pixels;  // "x,y"
    // Files put in the folder before the run (name -> contents).
    std::map<std::string, std::string> files;
};

struct RunResult {
    std::string end;  // "ended" (END, as 950 does), "stopped" (Ctrl-Break), "error", "" (no run)
    int error_number = 0;
    int error_line = -1;
    std::map<std::string, std::string> vars;
    std::map<std::string, int> pixels;
    long lit = 0;  // graphics points that differ from point 0,0
    std::vector<std::string> screen;
    std::map<std::string, std::string> files;  // every file in the folder after the run
    std::string raw;                            // what the driver printed

    std::string screen_text() const;  // the rows joined by line ends
    double number(const std::string& var) const;
};

RunResult run_in_pcbasic(const RunRequest& request);
// Several runs in one PC-BASIC process, one after the other, each in its own folder.
std::vector<RunResult> run_in_pcbasic(const std::vector<RunRequest>& requests);

}  // namespace runtime_testing
