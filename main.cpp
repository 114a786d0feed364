// The host entry point: builds the virtual PC from the command line and runs the program on
// it, or extracts every program and data file of whole recordings (--extract).
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cstdio>
#include <iostream>
#include <string>

#include "frame/program.h"
#include "host/extract.h"
#include "host/options.h"
#include "pc/machine.h"

namespace {

constexpr const char* k_version = "TOONWERK 3.0 (virtual PC 1.0)";

// Compares device and inode, so a symbolic link, a hard link or another spelling of the path
// counts as the same file. A path that stat cannot reach, such as an output not created yet, gives
// false.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The last lines of the text screen, for a report that the full-screen view would take away.
std::string screen_report(const std::string& screen) {
    // A screen of nothing but blanks and line ends shrinks to a single newline.
    std::string text = screen;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text + "\n";
}

std::string own_executable(const char* argv0) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminating zero, so the length comes from its result; when it fails, the
    // name the program was called by has to do.
    return n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : argv0;
}

// Runs the program once and maps each ending to an exit status: 2 for a failed setup, 3 for a key
// script that ran out, 4 for a recording error when the code was 0, otherwise the program's own
// code.
int run_session(pc::MachineOptions options, bool screen_dump) {
    pc::Machine machine(options);
    if (machine.setup_error()) {
        std::fprintf(stderr, "TOONWERK.EXE: %s\n", machine.setup_error()->c_str());
        return 2;
    }
    frame::Program program(machine);
    int code = 0;
    std::string ended;
    try {
        code = frame::run_program(program);
        // Inside the try block, so that a program exit or fatal error thrown by the chain itself
        // also reaches the handlers below.
        machine.dos().run_exit_chain(static_cast<std::uint16_t>(code), {});
    } catch (const pc::ProgramExit& e) {
        code = e.code;
    } catch (const pc::FatalError& e) {
        machine.dos().run_exit_chain(e.code, e.location);
        code = e.code;
    } catch (const pc::ScriptEnded&) {
        ended = "the key script ran out while the program waited for a key";
        code = 3;
    }
    machine.finish();
    std::cout.flush();
    // The full-screen view is gone now: what the program said last stays visible.
    if (options.terminal_view && (code != 0 || !ended.empty()))
        std::fputs(screen_report(machine.screen_text()).c_str(), stdout);
    if (screen_dump) std::fputs(("\n" + machine.screen_text()).c_str(), stdout);
    if (!ended.empty()) std::fprintf(stderr, "\nTOONWERK.EXE: %s\n", ended.c_str());
    if (!machine.deck().recording_error().empty()) {
        std::fprintf(stderr, "\nTOONWERK.EXE: %s\n", machine.deck().recording_error().c_str());
        if (code == 0) code = 4;
    }
    // Only the low eight bits reach the parent process, so 256 would look like success: it becomes
    // 1, while 258 gives 2.
    return code & 0xff ? code & 0xff : (code ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    host::HostOptions opts;
    if (auto error = host::parse_host_options(argc, argv, opts)) {
        std::fprintf(stderr, "TOONWERK.EXE: %s (see --help)\n", error->c_str());
        return 2;
    }
    pc::MachineOptions& options = opts.machine;
    switch (opts.action) {
        case host::HostOptions::Action::help: std::fputs(opts.help_text.c_str(), stdout); return 0;
        case host::HostOptions::Action::version: std::printf("%s\n", k_version); return 0;
        case host::HostOptions::Action::list_devices: {
            std::string listing;
            if (auto err = pc::list_live_devices(listing)) {
                std::fprintf(stderr, "TOONWERK.EXE: %s\n", err->c_str());
                return 2;
            }
            std::fputs(listing.c_str(), stdout);
            return 0;
        }
        case host::HostOptions::Action::run:
        case host::HostOptions::Action::extract: break;
    }
    // Set ahead of the branch, because the extraction gets a copy of these options.
    options.executable_path = own_executable(argv[0]);
    if (opts.action == host::HostOptions::Action::extract) {
        host::ExtractRequest request;
        request.dir = opts.extract_dir;
        request.recordings = opts.recordings;
        request.settings.machine = options;
        request.settings.format = opts.format;
        request.settings.transcript = opts.transcript;
        request.jobs = opts.jobs;
        request.progress = ::isatty(2);
        return host::run_extraction(request, std::cout);
    }
    // Equal names catch an image that does not exist yet, where stat fails; same_file catches two
    // names for one file. rfind at position 0 tests only the start, so an input name beginning
    // with "pulse:" is exempt.
    if (!options.tape_in.empty() && !options.tape_out.empty() &&
        (options.tape_in == options.tape_out || same_file(options.tape_in, options.tape_out)) &&
        options.tape_in.rfind("pulse:", 0) != 0) {
        std::fprintf(stderr,
                     "TOONWERK.EXE: the tape image %s cannot be played and recorded at once; "
                     "record to another file (see --help)\n",
                     options.tape_in.c_str());
        return 2;
    }
    const bool tty_in = ::isatty(0);
    const bool tty_out = ::isatty(1);
    options.key_script = opts.early_keys;
    options.keys_from_terminal = tty_in;
    options.keys_from_stdin = !tty_in;
    // The full-screen view needs a terminal at both ends. With output piped or keys redirected, a
    // transcript goes to std::cout instead.
    options.terminal_view = tty_out && tty_in;
    if (!options.terminal_view) options.transcript = &std::cout;
    return run_session(options, opts.screen_dump);
}
