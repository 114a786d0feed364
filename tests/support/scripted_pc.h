// A scripted virtual PC for tests: a Machine built from options (keys, tape image, files,
// faults) and a fresh Program on it. Given the same script a run is the same to the tick.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "frame/program.h"
#include "pc/machine.h"

namespace testing_support {

// A temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

class ScriptedPc {
public:
    // Keys in options.key_script are handed over one at a time when the program waits for a
    // key. When options.current_directory is ".", the PC works in a fresh temporary folder.
    explicit ScriptedPc(pc::MachineOptions options = {});

    pc::Machine& machine() { return *machine_; }
    frame::Program& program() { return *program_; }
    std::string transcript() const { return transcript_.str(); }
    // The transcript without the bells of error_beep (the machine counts those instead).
    std::string text() const;
    std::string dir_file(const std::string& name) const;
    const std::string& dir() const { return dir_; }

    // Runs the whole program (start-up and menu) to its end; returns the exit code. A key
    // script that runs out returns -1; a fatal error returns its code.
    int run();

private:
    std::unique_ptr<TempDir> temp_;
    std::string dir_;
    std::ostringstream transcript_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<frame::Program> program_;
};

// Machine options with the keys the user types and the DOS failures to inject.
pc::MachineOptions keys(std::string script, std::vector<pc::Fault> faults = {});

// The corpus of real BASICODE material beside the project.
std::string corpus_path(const std::string& relative);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// The built executable (build/TOONWERK.EXE).
std::string toonwerk_exe();

}  // namespace testing_support
