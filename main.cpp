// The host entry point: builds the virtual PC from the command line and runs the program
// on it. Options of the virtual PC start with "--"; everything else is the program's own.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "frame/program.h"
#include "pc/machine.h"

namespace {

constexpr const char* k_version = "TOONWERK 3.0 (virtual PC 1.0)";

void usage() {
    std::printf(
        "Usage: TOONWERK.EXE [virtual PC options] [program switches such as /INIT /BOOT]\n"
        "\n"
        "Moves BASICODE programs and data files between the (virtual) PC and a cassette\n"
        "recorder, and converts BASICODE programs into BASICA text files.\n"
        "\n"
        "Virtual PC options:\n"
        "  --machine NAME       xt (default), pc, at, advance, yes, msdos\n"
        "  --cpu-khz N          CPU clock in kHz (default: the profile's)\n"
        "  --video-mode N       BIOS video mode (default 3, 80x25 colour text)\n"
        "  --lpt A,B,C,D        printer port base addresses in hex (0 = none)\n"
        "  --interface KIND     cassette interface on LPT1: standard (default) or alternative\n"
        "  --pot LEVEL          potentiometer: comparator level, -1 .. 1 (default 0)\n"
        "  --user-port IN,OUT   user port addresses in hex of the msdos machine (379,378)\n"
        "  --tape-in FILE       tape image to play (WAV, FLAC, OGG, MP3, ...), or a live\n"
        "                       input: pulse: (the default input) or pulse:NAME\n"
        "  --tape-out FILE      where recording goes (default format 48 kHz 16-bit WAV), or\n"
        "                       a live output: pulse: (the default output) or pulse:NAME\n"
        "  --list-devices       list the live inputs and outputs (sound server sources and\n"
        "                       sinks; with a live device the sound card sets the pace)\n"
        "  --channel CH         channel of a stereo image: auto (default), left, right, mix\n"
        "  --speed S            deck speed: auto (default, follows the tape), 0 (as\n"
        "                       recorded) or a deviation in percent, -50 .. 50\n"
        "  --realtime           pace virtual time to the wall clock\n"
        "  --key-at SEC:KEYS    press KEYS (C escapes, e.g. \\x03 for Ctrl-C) SEC seconds\n"
        "                       of virtual time after the start\n"
        "  --keys KEYS          type KEYS (C escapes) before any other input\n"
        "  --fail OP[:NAME[:BYTES]]  make a DOS file operation fail (open, create, read,\n"
        "                       write, seek, close; write/read after BYTES bytes)\n"
        "  --screen-dump        print the final text screen at exit\n"
        "  --help, --version\n"
        "\n"
        "Keys of the virtual PC (never seen by the program): Ctrl-T then r (rewind),\n"
        "b/B (back 1 s / 10 s), f/F (forward 1 s / 10 s), + / - (potentiometer).\n"
        "Ctrl-C is the Ctrl key (abort); Ctrl-\\ is Ctrl-Break.\n");
}

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out.push_back(s[i]);
            continue;
        }
        const char c = s[++i];
        switch (c) {
            case 'r': out.push_back('\r'); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'x':
                if (i + 2 < s.size() + 1) {
                    out.push_back(
                        static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16)));
                    i += 2;
                }
                break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

bool parse_fault(const std::string& spec, pc::Fault& fault) {
    const std::size_t a = spec.find(':');
    const std::string op = spec.substr(0, a);
    static const std::pair<const char*, pc::Fault::Op> k_ops[] = {
        {"open", pc::Fault::Op::open}, {"create", pc::Fault::Op::create},
        {"read", pc::Fault::Op::read}, {"write", pc::Fault::Op::write},
        {"seek", pc::Fault::Op::seek}, {"close", pc::Fault::Op::close}};
    bool found = false;
    for (auto [name, value] : k_ops)
        if (op == name) {
            fault.op = value;
            found = true;
        }
    if (!found) return false;
    fault.code =
        fault.op == pc::Fault::Op::read ? pc::io::disk_read_error : pc::io::disk_write_error;
    if (a == std::string::npos) return true;
    const std::size_t b = spec.find(':', a + 1);
    fault.name = spec.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos)
        fault.after_bytes = std::strtoull(spec.c_str() + b + 1, nullptr, 10);
    return true;
}

// Strict number parsing for option values: the whole text, within the range.
bool parse_unsigned(const std::string& text, int base, unsigned long long low,
                    unsigned long long high, unsigned long long& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    unsigned long long v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v, base);
    if (ec != std::errc() || ptr != last || v < low || v > high) return false;
    out = v;
    return true;
}

bool parse_real(const std::string& text, double low, double high, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= low && v <= high)) return false;
    out = v;
    return true;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The last lines of the text screen, for a report that the full-screen view would take away.
std::string screen_report(const std::string& screen) {
    std::string text = screen;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    pc::MachineOptions options;
    bool screen_dump = false;
    std::string early_keys;
    auto fail = [](const std::string& msg) {
        std::fprintf(stderr, "TOONWERK.EXE: %s (see --help)\n", msg.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            options.params.push_back(arg);
            continue;
        }
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        static const char* const k_flags[] = {"--help", "--version", "--list-devices",
                                              "--realtime", "--screen-dump"};
        static const char* const k_valued[] = {
            "--machine", "--cpu-khz", "--video-mode", "--lpt", "--interface", "--user-port",
            "--pot", "--tape-in", "--tape-out", "--channel", "--speed", "--key-at", "--keys", "--fail"};
        const bool is_flag = std::find(std::begin(k_flags), std::end(k_flags), arg) != std::end(k_flags);
        const bool is_valued =
            std::find(std::begin(k_valued), std::end(k_valued), arg) != std::end(k_valued);
        if (!is_flag && !is_valued) return fail("unknown option " + arg);
        std::string v;
        if (is_valued && !value(v)) return fail("option " + arg + " needs a value");
        auto bad = [&](const std::string& what) {
            return fail("bad value for " + arg + ": " + v + " (" + what + ")");
        };
        unsigned long long n = 0;
        if (arg == "--help") {
            usage();
            return 0;
        } else if (arg == "--version") {
            std::printf("%s\n", k_version);
            return 0;
        } else if (arg == "--list-devices") {
            std::string listing;
            if (auto err = pc::list_live_devices(listing)) {
                std::fprintf(stderr, "TOONWERK.EXE: %s\n", err->c_str());
                return 2;
            }
            std::fputs(listing.c_str(), stdout);
            return 0;
        } else if (arg == "--realtime") {
            options.realtime = true;
        } else if (arg == "--screen-dump") {
            screen_dump = true;
        } else if (arg == "--machine") {
            if (!pc::find_profile(v)) return bad("xt, pc, at, advance, yes or msdos");
            options.profile = v;
        } else if (arg == "--cpu-khz") {
            if (!parse_unsigned(v, 10, 100, 1'000'000, n)) return bad("100 .. 1000000 kHz");
            options.cpu_khz = static_cast<std::uint32_t>(n);
        } else if (arg == "--video-mode") {
            if (!parse_unsigned(v, 10, 0, 255, n)) return bad("0 .. 255");
            options.video_mode = static_cast<std::uint8_t>(n);
        } else if (arg == "--lpt") {
            std::array<std::uint16_t, 4> bases{};
            std::size_t pos = 0;
            for (int k = 0; k < 4 && pos != std::string::npos; ++k) {
                const std::size_t next = v.find(',', pos);
                if (!parse_unsigned(v.substr(pos, next - pos), 16, 0, 0xfff8, n))
                    return bad("up to four hexadecimal addresses, 0 = none");
                bases[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(n);
                pos = next == std::string::npos ? next : next + 1;
            }
            if (pos != std::string::npos) return bad("at most four addresses");
            options.lpt_bases = bases;
        } else if (arg == "--interface") {
            if (v != "standard" && v != "alternative") return bad("standard or alternative");
            options.interface = v == "alternative" ? pc::InterfaceVariant::alternative
                                                   : pc::InterfaceVariant::standard;
        } else if (arg == "--user-port") {
            const std::size_t comma = v.find(',');
            unsigned long long in = 0, out = 0;
            if (comma == std::string::npos || !parse_unsigned(v.substr(0, comma), 16, 1, 0xffff, in) ||
                !parse_unsigned(v.substr(comma + 1), 16, 1, 0xffff, out))
                return bad("IN,OUT in hexadecimal");
            options.user_port = std::pair<std::uint16_t, std::uint16_t>{
                static_cast<std::uint16_t>(in), static_cast<std::uint16_t>(out)};
        } else if (arg == "--pot") {
            if (!parse_real(v, -1.0, 1.0, options.potentiometer)) return bad("-1 .. 1");
        } else if (arg == "--tape-in") {
            options.tape_in = v;
        } else if (arg == "--tape-out") {
            options.tape_out = v;
        } else if (arg == "--channel") {
            if (v == "auto")
                options.channel = pc::ChannelSelect::automatic;
            else if (v == "left")
                options.channel = pc::ChannelSelect::left;
            else if (v == "right")
                options.channel = pc::ChannelSelect::right;
            else if (v == "mix")
                options.channel = pc::ChannelSelect::mix;
            else
                return bad("auto, left, right or mix");
        } else if (arg == "--speed") {
            double pct = 0;
            if (v == "auto")
                options.tape_speed.reset();
            else if (parse_real(v, -50.0, 50.0, pct))
                options.tape_speed = pct;
            else
                return bad("auto, or a deviation in percent, -50 .. 50");
        } else if (arg == "--key-at") {
            const std::size_t colon = v.find(':');
            double sec = 0;
            if (colon == std::string::npos || !parse_real(v.substr(0, colon), 0.0, 1e6, sec))
                return bad("SEC:KEYS, for example 3:\\x03 (quote it in the shell)");
            options.timed_keys.push_back(
                {static_cast<pc::Ticks>(sec * static_cast<double>(pc::k_osc_hz)),
                 unescape(v.substr(colon + 1))});
        } else if (arg == "--keys") {
            early_keys += unescape(v);
        } else if (arg == "--fail") {
            pc::Fault f;
            if (!parse_fault(v, f)) return bad("OP[:NAME[:BYTES]]");
            options.faults.push_back(f);
        }
    }
    if (!options.tape_in.empty() && !options.tape_out.empty() &&
        (options.tape_in == options.tape_out || same_file(options.tape_in, options.tape_out)) &&
        options.tape_in.rfind("pulse:", 0) != 0)
        return fail("the tape image " + options.tape_in +
                    " cannot be played and recorded at once; record to another file");
    const bool tty_in = ::isatty(0);
    const bool tty_out = ::isatty(1);
    options.key_script = early_keys;
    options.keys_from_terminal = tty_in;
    options.keys_from_stdin = !tty_in;
    options.terminal_view = tty_out && tty_in;
    if (!options.terminal_view) options.transcript = &std::cout;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    options.executable_path = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : argv[0];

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
    return code & 0xff ? code & 0xff : (code ? 1 : 0);
}
