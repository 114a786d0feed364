/*
 * Runs the program on a simulated machine fed by a key script, and supplies the temporary folders
 * and file helpers around it. The constructor settles the folder and transcript first, then builds
 * the machine and the program on top of it. A run turns each way of ending into an exit code,
 * after which the transcript can be read.
 */
#include "support/scripted_pc.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("toonwerk-test-" + std::to_string(rd()));
        // False means the folder already exists, perhaps from a parallel test, so another number
        // is tried.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScriptedPc::ScriptedPc(pc::MachineOptions options) {
    if (options.current_directory == ".") {
        temp_ = std::make_unique<TempDir>();
        options.current_directory = temp_->path().string();
    }
    // Has to be copied before the options are moved into the machine.
    dir_ = options.current_directory;
    if (!options.transcript) options.transcript = &transcript_;
    machine_ = std::make_unique<pc::Machine>(std::move(options));
    program_ = std::make_unique<frame::Program>(*machine_);
}

std::string ScriptedPc::dir_file(const std::string& name) const {
    return (std::filesystem::path(dir_) / name).string();
}

int ScriptedPc::run() {
    int code = 0;
    try {
        code = frame::run_program(*program_);
        machine_->dos().run_exit_chain(static_cast<std::uint16_t>(code), {});
    } catch (const pc::ProgramExit& e) {
        code = e.code;
    } catch (const pc::FatalError& e) {
        machine_->dos().run_exit_chain(e.code, e.location);
        code = e.code;
    } catch (const pc::ScriptEnded&) {
        // Tells a script that ran out apart from a normal exit.
        code = -1;
    }
    machine_->finish();
    return code;
}

std::string ScriptedPc::text() const {
    std::string t = transcript();
    // Drops the bells so that they cannot split a searched text.
    std::erase(t, '\a');
    return t;
}

pc::MachineOptions keys(std::string script, std::vector<pc::Fault> faults) {
    pc::MachineOptions o;
    o.key_script = std::move(script);
    o.faults = std::move(faults);
    return o;
}

std::string corpus_path(const std::string& relative) {
    return std::string(TOONWERK_CORPUS_DIR) + "/" + relative;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string toonwerk_exe() { return std::string(TOONWERK_BINARY_DIR) + "/TOONWERK.EXE"; }

}  // namespace testing_support
