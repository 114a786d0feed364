#include "runtime/pcbasic_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "support/scripted_pc.h"

namespace runtime_testing {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string capture(const std::string& command) {
    std::string printed;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) printed.append(chunk, n);
        ::pclose(pipe);
    }
    return printed;
}

void parse(const std::string& printed, RunResult& r) {
    std::istringstream in(printed);
    std::string line;
    bool screen = false;
    while (std::getline(in, line)) {
        if (screen) {
            r.screen.push_back(line);
            continue;
        }
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "end") {
            words >> r.end;
        } else if (tag == "error") {
            words >> r.error_number >> r.error_line;
        } else if (tag == "var") {
            std::string name;
            words >> name;
            const std::size_t at = line.find(name) + name.size();
            r.vars[name] = at < line.size() ? line.substr(at + 1) : "";
        } else if (tag == "pixel") {
            std::string x, y;
            int value = -1;
            words >> x >> y >> value;
            r.pixels[x + "," + y] = value;
        } else if (tag == "lit") {
            words >> r.lit;
        } else if (tag == "screen") {
            screen = true;
        }
    }
}

}  // namespace

bool pcbasic_installed() {
    return std::system("command -v pcbasic >/dev/null 2>&1 && /usr/bin/python3 -c 'import pcbasic' "
                       ">/dev/null 2>&1") == 0;
}

std::string RunResult::screen_text() const {
    std::string text;
    for (const std::string& row : screen) text += row + "\n";
    return text;
}

double RunResult::number(const std::string& var) const {
    const auto found = vars.find(var);
    return found == vars.end() ? -9999.0 : std::atof(found->second.c_str());
}

RunResult run_in_pcbasic(const RunRequest& request) {
    return run_in_pcbasic(std::vector<RunRequest>{request}).front();
}

std::vector<RunResult> run_in_pcbasic(const std::vector<RunRequest>& requests) {
    TempDir home;  // for whatever PC-BASIC keeps between sessions
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::string command = "HOME=" + quoted(home.path().string()) + " timeout ";
    double seconds = 30;
    for (const RunRequest& request : requests) seconds += request.seconds + 1;
    command += std::to_string(static_cast<int>(seconds)) +
               " /usr/bin/python3 " TOONWERK_SOURCE_DIR "/tests/runtime/run_in_pcbasic.py";
    for (const RunRequest& request : requests) {
        const TempDir& dir = *dirs.emplace_back(std::make_unique<TempDir>());
        write_file(dir.file("BASICODE.BAS"), read_file(TOONWERK_BINARY_DIR "/BASICODE.BAS"));
        write_file(dir.file("PROG.BAS"), request.program);
        for (const auto& [name, contents] : request.files) write_file(dir.file(name), contents);
        if (&request != &requests.front()) command += " --then";
        command += " --dir " + quoted(dir.path().string()) +
                   " --load BASICODE.BAS --merge PROG.BAS --keys " + quoted(request.keys) +
                   " --seconds " + std::to_string(request.seconds) + " --video " + request.video;
        if (request.repeat_keys) command += " --repeat";
        for (const std::string& v : request.vars) command += " --var " + quoted(v);
        for (const std::string& p : request.pixels) command += " --pixel " + p;
    }
    command += " 2>&1";

    const std::string printed = capture(command);
    std::vector<RunResult> results(requests.size());
    std::size_t at = printed.find("run 0\n");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        RunResult& r = results[i];
        if (at == std::string::npos) {
            r.raw = printed;  // the driver failed: its messages
            continue;
        }
        const std::size_t next = printed.find("\nrun " + std::to_string(i + 1) + "\n", at);
        r.raw = printed.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
        parse(r.raw, r);
        at = next == std::string::npos ? next : next + 1;
        for (const auto& entry : std::filesystem::directory_iterator(dirs[i]->path())) {
            const std::string name = entry.path().filename().string();
            if (name != "BASICODE.BAS" && name != "PROG.BAS" && entry.is_regular_file())
                r.files[name] = read_file(entry.path().string());
        }
    }
    return results;
}

}  // namespace runtime_testing
