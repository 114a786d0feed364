/*
 * Turns the command line into a filled HostOptions, or into a message that says what is wrong with
 * it. CLI11 only splits the arguments: define binds the options, mostly as raw text in a Given,
 * and apply then checks that text and writes it into the HostOptions and the machine options
 * inside it. parse_host_options runs the steps in a fixed order: look ahead for extraction,
 * define, parse, the actions that need no values, the test for empty values, the leftover
 * arguments, apply. Values are written as they pass, so after an error message the HostOptions may
 * be half filled and should not be used.
 */
#include "host/options.h"

#include <CLI/CLI.hpp>

#include "pc/option_values.h"

#include <array>
#include <cstdlib>

namespace host {

namespace {

// Option values are read by the virtual PC's strict parsers (the whole text, within the
// range; no leading blanks, no sign for unsigned values, no hexadecimal floats).
bool parse_unsigned(const std::string& text, int base, unsigned long long low,
                    unsigned long long high, unsigned long long& out) {
    // On a refusal the caller's variable keeps its old value; only the returned bool tells the two
    // cases apart.
    const auto v = pc::parse_unsigned_value(text, base, low, high);
    if (v) out = *v;
    return v.has_value();
}

bool parse_real(const std::string& text, double low, double high, double& out) {
    const auto v = pc::parse_real_value(text, low, high);
    if (v) out = *v;
    return v.has_value();
}

// Takes OP[:NAME[:BYTES]] apart from the left and returns true as soon as the text ends. For
// "write:OUT.BAS:100" the colons are at 5 and 13, which gives the name "OUT.BAS" and 100 bytes.
// The second colon always starts the byte count, so a name cannot hold a colon itself:
// "write:A:X.BAS" is refused because "X.BAS" is no number. After false the fault may be partly
// filled.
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
    // The error code follows from the operation alone: read gets the read error, the other five,
    // open and seek among them, get the write error.
    fault.code =
        fault.op == pc::Fault::Op::read ? pc::io::disk_read_error : pc::io::disk_write_error;
    if (a == std::string::npos) return true;
    const std::size_t b = spec.find(':', a + 1);
    // The length must be worked out only when there is a second colon; without one the name runs
    // to the end of the text.
    fault.name = spec.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b == std::string::npos) return true;
    unsigned long long bytes = 0;
    if (!parse_unsigned(spec.substr(b + 1), 10, 0, ~0ull, bytes)) return false;
    fault.after_bytes = bytes;
    return true;
}

// The option values as given, checked and applied once CLI11 has taken the command line apart.
struct Given {
    // An empty string here means that the option was not given, and apply skips it. That only
    // holds because empty_value turns away an option given with an empty text first.
    std::string machine, cpu_khz, video_mode, lpt, interface, user_port, pot, tape_out, channel,
        speed, decode_threads, extract, format, jobs;
    std::vector<std::string> tape_in, key_at, keys, fail;
    bool help = false, version = false, list_devices = false, realtime = false;
};

// Descriptions are wrapped to fit 80 columns beside the option column.
constexpr std::size_t k_option_column = 24;
// 80 - 24 - 2 leaves 54 columns for the text. The formatter's column width is set from the same
// constant, so the two stay in step.
constexpr std::size_t k_description_width = 80 - k_option_column - 2;

// Fills each line with as many words as fit and breaks only at spaces, so a word longer than the
// width stays whole on a line of its own. With width 5, "aa bb cc" becomes "aa bb" and "cc": the
// second word makes exactly 2 + 1 + 2 = 5 and still fits, the third would make 8.
std::string wrapped(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t line = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(pos, end - pos);
        if (line > 0 && line + 1 + word.size() > width) {
            out += "\n";
            line = 0;
        } else if (line > 0) {
            out += " ";
            ++line;
        }
        out += word;
        line += word.size();
        // Steps over the space. After the last word this lands one past the end of the text, which
        // ends the loop as well.
        pos = end + 1;
    }
    return out;
}

// An option group is shown two columns further in.
void wrap_descriptions(CLI::App& app, std::size_t width = k_description_width) {
    // The descriptions are replaced in place, so this has to run once the options exist; an option
    // added later would keep its unwrapped text.
    for (CLI::Option* option : app.get_options({}))
        option->description(wrapped(option->get_description(), width));
    // CLI11 keeps an option group as a nested App with its own options, so the walk has to go down
    // into it.
    for (CLI::App* group : app.get_subcommands({})) wrap_descriptions(*group, width - 2);
}

// With --extract, one --tape-in may be followed by a list of recordings (as a shell pattern
// gives them); otherwise it takes one file and what follows is the program's switches.
void define(CLI::App& app, Given& g, HostOptions& out, bool extraction) {
    // Removes CLI11's own help flag, which would end the parse with an exception and would clash
    // with the plain --help flag added below.
    app.set_help_flag();
    // An option given twice takes its last value; the ones that collect values say so.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.get_formatter()->column_width(k_option_column);
    app.add_flag("--help", g.help, "this text");
    app.add_flag("--version", g.version, "the program's version");
    app.add_option("--machine", g.machine, "xt (default), pc, at, advance, yes, msdos")
        ->type_name("NAME");
    app.add_option("--cpu-khz", g.cpu_khz, "CPU clock in kHz (default: the profile's)")
        ->type_name("N");
    app.add_option("--video-mode", g.video_mode, "BIOS video mode (default 3, 80x25 colour text)")
        ->type_name("N");
    app.add_option("--lpt", g.lpt, "printer port base addresses in hex (0 = none)")
        ->type_name("A,B,C,D");
    app.add_option("--interface", g.interface,
                   "cassette interface on LPT1: standard (default) or alternative")
        ->type_name("KIND");
    app.add_option("--pot", g.pot, "potentiometer: comparator level, -1 .. 1 (default 0)")
        ->type_name("LEVEL");
    app.add_option("--user-port", g.user_port,
                   "user port addresses in hex of the msdos machine (379,378)")
        ->type_name("IN,OUT");
    // Without extraction, "--tape-in a.wav /INIT" takes one file and leaves /INIT among the
    // remaining arguments. TakeAll replaces the TakeLast default, so that repeated options add to
    // the list and apply can see that there were several.
    app.add_option("--tape-in", g.tape_in,
                   "tape image to play (WAV, FLAC, OGG, MP3, ...), or a live input: pulse: (the "
                   "default input) or pulse:NAME; with --extract one or more recordings, "
                   "given once or several times")
        ->type_name("FILE")
        ->allow_extra_args(extraction)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--tape-out", g.tape_out,
                   "where recording goes (default format 48 kHz 16-bit WAV), or a live output: "
                   "pulse: (the default output) or pulse:NAME")
        ->type_name("FILE");
    app.add_flag("--list-devices", g.list_devices,
                 "list the live inputs and outputs (sound server sources and sinks; with a live "
                 "device the sound card sets the pace)");
    app.add_option("--channel", g.channel,
                   "channel of a stereo image: auto (default), left, right, mix")
        ->type_name("CH");
    app.add_option("--speed", g.speed,
                   "deck speed: auto (default, follows the tape), 0 (as recorded) or a deviation "
                   "in percent, -50 .. 50")
        ->type_name("S");
    app.add_option("--decode-threads", g.decode_threads,
                   "decoding a tape image: auto (default: ahead, on worker threads where a "
                   "second core is free) or 0 (on demand, on the machine's own thread; the "
                   "same edges)")
        ->type_name("N");
    app.add_flag("--realtime", g.realtime, "pace virtual time to the wall clock");
    // An option bound to a vector would by default go on taking the arguments after it, program
    // switches included. With allow_extra_args(false) each --key-at takes one value, and a second
    // one needs the option again; --keys and --fail follow the same rule.
    app.add_option("--key-at", g.key_at,
                   "press KEYS (C escapes, e.g. \\x03 for Ctrl-C) SEC seconds of virtual time "
                   "after the start")
        ->type_name("SEC:KEYS")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--keys", g.keys, "type KEYS (C escapes) before any other input")
        ->type_name("KEYS")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--fail", g.fail,
                   "make a DOS file operation fail (open, create, read, write, seek, close; "
                   "write/read after BYTES bytes)")
        ->type_name("OP[:NAME[:BYTES]]")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // This flag and --transcript are written straight into the result instead of Given, as they
    // have no text to check. They are therefore set before apply runs, which reads them there when
    // it looks for options that do not go together.
    app.add_flag("--screen-dump", out.screen_dump, "print the final text screen at exit");
    auto* extract = app.add_option_group("Extraction", "every program and data file of recordings");
    extract
        ->add_option("--extract", g.extract,
                     "read every program and data file of each --tape-in recording into DIR "
                     "(a subfolder per recording when there are several)")
        ->type_name("DIR");
    extract->add_option("--format", g.format, "tape format: 1 (BASICODE-1) or 3 (BASICODE-3); "
                                              "default the stored one")
        ->type_name("1|3");
    extract->add_flag("--transcript", out.transcript, "keep the transcript of each read as NN-NAME.LOG");
    extract->add_option("--jobs", g.jobs, "recordings extracted at the same time (default 1)")
        ->type_name("N");
    wrap_descriptions(app);
}

// An option given with an empty value ("--tape-out ''") would otherwise look as if it had not
// been given at all; returns the first such option.
std::optional<std::string> empty_value(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options({})) {
        // Flags take no value, which CLI11 shows as a type size of 0, so they are passed over
        // together with the options that were not given.
        if (option->get_type_size_min() == 0 || option->count() == 0) continue;
        for (const std::string& value : option->results())
            if (value.empty()) return option->get_name();
    }
    // The options of a group are not in the parent's list; without this step an empty --extract
    // would pass as no extraction at all.
    for (const CLI::App* group : app.get_subcommands({}))
        if (auto name = empty_value(*group)) return name;
    return std::nullopt;
}

// Applies the values; returns the message for the first bad one.
std::optional<std::string> apply(const Given& g, HostOptions& out) {
    auto bad = [](const char* option, const std::string& value, const std::string& what) {
        return std::string("bad value for ") + option + ": " + value + " (" + what + ")";
    };
    pc::MachineOptions& m = out.machine;
    unsigned long long n = 0;
    if (!g.machine.empty()) {
        if (!pc::find_profile(g.machine)) return bad("--machine", g.machine, "xt, pc, at, advance, yes or msdos");
        m.profile = g.machine;
    }
    if (!g.cpu_khz.empty()) {
        if (!parse_unsigned(g.cpu_khz, 10, 100, 1'000'000, n)) return bad("--cpu-khz", g.cpu_khz, "100 .. 1000000 kHz");
        m.cpu_khz = static_cast<std::uint32_t>(n);
    }
    if (!g.video_mode.empty()) {
        if (!parse_unsigned(g.video_mode, 10, 0, 255, n)) return bad("--video-mode", g.video_mode, "0 .. 255");
        m.video_mode = static_cast<std::uint8_t>(n);
    }
    if (!g.lpt.empty()) {
        // Ports left out of the list stay 0, which means none: "378,278" gives 0x378, 0x278, 0, 0.
        // The array goes into the machine options only after the whole list has passed.
        std::array<std::uint16_t, 4> bases{};
        std::size_t pos = 0;
        for (int k = 0; k < 4 && pos != std::string::npos; ++k) {
            // For the last address find returns npos, and the huge length that follows makes
            // substr take the rest of the text.
            const std::size_t next = g.lpt.find(',', pos);
            if (!parse_unsigned(g.lpt.substr(pos, next - pos), 16, 0, 0xfff8, n))
                return bad("--lpt", g.lpt, "up to four hexadecimal addresses, 0 = none");
            bases[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(n);
            pos = next == std::string::npos ? next : next + 1;
        }
        // The loop sets pos to npos when the text is used up. If it stopped after four rounds with
        // pos still on a character, a fifth field follows.
        if (pos != std::string::npos) return bad("--lpt", g.lpt, "at most four addresses");
        m.lpt_bases = bases;
    }
    if (!g.interface.empty()) {
        if (g.interface != "standard" && g.interface != "alternative")
            return bad("--interface", g.interface, "standard or alternative");
        m.interface = g.interface == "alternative" ? pc::InterfaceVariant::alternative
                                                   : pc::InterfaceVariant::standard;
    }
    if (!g.user_port.empty()) {
        const std::size_t comma = g.user_port.find(',');
        unsigned long long in = 0, port_out = 0;
        // The missing comma must be tested first: npos + 1 wraps to 0, and the second field would
        // then be the whole text again. Zero is refused for either address, unlike in --lpt.
        if (comma == std::string::npos ||
            !parse_unsigned(g.user_port.substr(0, comma), 16, 1, 0xffff, in) ||
            !parse_unsigned(g.user_port.substr(comma + 1), 16, 1, 0xffff, port_out))
            return bad("--user-port", g.user_port, "IN,OUT in hexadecimal");
        // Looks at m.profile, not g.machine, so that the default machine is checked too. This is
        // why --machine has to be applied before this block.
        const pc::MachineProfile* profile = pc::find_profile(m.profile);
        if (profile && !profile->has_universal_user_port)
            return bad("--user-port", g.user_port, "only the msdos machine has a user port");
        m.user_port = std::pair<std::uint16_t, std::uint16_t>{static_cast<std::uint16_t>(in),
                                                              static_cast<std::uint16_t>(port_out)};
    }
    if (!g.pot.empty() && !parse_real(g.pot, -1.0, 1.0, m.potentiometer))
        return bad("--pot", g.pot, "-1 .. 1");
    // An extraction works from the whole list. A normal run uses m.tape_in, and the check further
    // down makes sure that the last recording is then the only one.
    out.recordings = g.tape_in;
    if (!g.tape_in.empty()) m.tape_in = g.tape_in.back();
    m.tape_out = g.tape_out;
    if (!g.channel.empty()) {
        static const std::pair<const char*, pc::ChannelSelect> k_channels[] = {
            {"auto", pc::ChannelSelect::automatic}, {"left", pc::ChannelSelect::left},
            {"right", pc::ChannelSelect::right}, {"mix", pc::ChannelSelect::mix}};
        bool found = false;
        for (auto [name, value] : k_channels)
            if (g.channel == name) {
                m.channel = value;
                found = true;
            }
        if (!found) return bad("--channel", g.channel, "auto, left, right or mix");
    }
    if (!g.speed.empty()) {
        // No value in tape_speed stands for auto and 0 for playing as recorded, so the two must
        // stay distinct: "0" goes through parse_real and sets the value, "auto" clears it.
        double pct = 0;
        if (g.speed == "auto")
            m.tape_speed.reset();
        else if (parse_real(g.speed, -50.0, 50.0, pct))
            m.tape_speed = pct;
        else
            return bad("--speed", g.speed, "auto, or a deviation in percent, -50 .. 50");
    }
    if (!g.decode_threads.empty()) {
        if (g.decode_threads == "auto")
            m.decode_ahead = true;
        else if (g.decode_threads == "0")
            m.decode_ahead = false;
        else
            return bad("--decode-threads", g.decode_threads, "auto or 0");
    }
    m.realtime = g.realtime;
    for (const std::string& v : g.key_at) {
        // Only the first colon divides the value, so the keys may contain colons: "2:a:b" presses
        // "a:b" after 2 seconds.
        const std::size_t colon = v.find(':');
        double sec = 0;
        const auto keys = colon == std::string::npos ? std::nullopt : unescape_keys(v.substr(colon + 1));
        if (colon == std::string::npos || !parse_real(v.substr(0, colon), 0.0, 1e6, sec) || !keys)
            return bad("--key-at", v, "SEC:KEYS, for example 3:\\x03 (quote it in the shell)");
        // Seconds become ticks of the oscillator clock, and the cast drops a fraction of a tick.
        // The entries stay in command line order, not sorted by time.
        m.timed_keys.push_back(
            {static_cast<pc::Ticks>(sec * static_cast<double>(pc::k_osc_hz)), *keys});
    }
    for (const std::string& v : g.keys) {
        const auto keys = unescape_keys(v);
        if (!keys) return bad("--keys", v, "keys with the escapes \\r \\n \\t \\\\ \\xHH");
        // Repeated --keys join up in the order given: "--keys a --keys b" types "ab".
        out.early_keys += *keys;
    }
    for (const std::string& v : g.fail) {
        // A fresh fault for each value, so nothing of one specification carries over into the
        // next.
        pc::Fault f;
        if (!parse_fault(v, f)) return bad("--fail", v, "OP[:NAME[:BYTES]]");
        m.faults.push_back(f);
    }
    if (!g.format.empty()) {
        if (g.format != "1" && g.format != "3") return bad("--format", g.format, "1 or 3");
        out.format = g.format == "1" ? 1 : 3;
    }
    if (!g.jobs.empty()) {
        if (!parse_unsigned(g.jobs, 10, 1, 256, n)) return bad("--jobs", g.jobs, "1 .. 256");
        out.jobs = static_cast<int>(n);
    }
    const bool extraction = !g.extract.empty();
    // Tests the text of --jobs rather than out.jobs, which holds a number either way: "--jobs 1"
    // without --extract is refused too.
    if (!extraction && (out.format || out.transcript || !g.jobs.empty()))
        return std::string("--format, --transcript and --jobs belong to --extract");
    if (!extraction && g.tape_in.size() > 1)
        return std::string("--tape-in is given more than once; only --extract takes several");
    // These options would compete with the extraction, which feeds the keys itself and plays one
    // recording per machine. The action is set only after all the clashes have been ruled out.
    if (extraction) {
        if (g.tape_in.empty()) return std::string("--extract needs at least one --tape-in recording");
        if (!g.tape_out.empty()) return std::string("--extract records nothing: leave out --tape-out");
        if (!g.keys.empty() || !g.key_at.empty())
            return std::string("--extract answers the program itself: leave out --keys and --key-at");
        if (out.screen_dump)
            return std::string("--extract shows no screen: leave out --screen-dump");
        out.extract_dir = g.extract;
        out.action = HostOptions::Action::extract;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> unescape_keys(const std::string& text) { return pc::unescape_keys(text); }

// Returns none when the options are good and otherwise the message for the user. For "/INIT
// --cpu-khz 8000", the switch ends up in machine.params and 8000 in machine.cpu_khz.
std::optional<std::string> parse_host_options(int argc, const char* const* argv, HostOptions& out) {
    CLI::App app{"Moves BASICODE programs and data files between the (virtual) PC and a cassette\n"
                 "recorder, and converts BASICODE programs into BASICA text files.\n"
                 "Arguments that do not start with \"--\" are the program's switches\n"
                 "(/INIT, /BOOT, ...).",
                 "TOONWERK.EXE"};
    // Lets arguments that CLI11 does not know through to remaining() instead of failing the parse.
    // Both the program's switches and mistyped options arrive there and are told apart below.
    app.allow_extras();
    app.footer(
        "Keys of the virtual PC (never seen by the program): Ctrl-T then r (rewind),\n"
        "b/B (back 1 s / 10 s), f/F (forward 1 s / 10 s), + / - (potentiometer).\n"
        "Ctrl-C is the Ctrl key (abort); Ctrl-\\ is Ctrl-Break.\n"
        "Exit status of --extract: 0 every read clean, 1 a read with a fault, 3 a recording\n"
        "not extracted, 2 a bad option.");
    Given given;
    bool extraction = false;
    // Whether --tape-in takes a list must be settled before the parse, yet --extract may come
    // after it on the command line. Hence this look ahead, for both "--extract DIR" and
    // "--extract=DIR".
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        extraction = extraction || arg == "--extract" || arg.rfind("--extract=", 0) == 0;
    }
    define(app, given, out, extraction);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        // ArgumentMismatch is a kind of ParseError, so it has to be caught first. The text before
        // the colon is the option's name, which turns CLI11's wording into "option --pot needs a
        // value".
        const std::string what = e.what();
        return "option " + what.substr(0, what.find(':')) + " needs a value";
    } catch (const CLI::ParseError& e) {
        return std::string(e.what());
    }
    // Help, version and the device list return before any value is checked, so --help still works
    // beside a bad --machine. If several are given, help wins, then version. The help text is made
    // here because the App ends with this function.
    if (given.help) {
        out.action = HostOptions::Action::help;
        out.help_text = app.help();
        return std::nullopt;
    }
    if (given.version) {
        out.action = HostOptions::Action::version;
        return std::nullopt;
    }
    if (given.list_devices) {
        out.action = HostOptions::Action::list_devices;
        return std::nullopt;
    }
    if (auto name = empty_value(app)) return "option " + *name + " needs a value, not an empty one";
    for (const std::string& arg : app.remaining()) {
        // Cuts off a value for the message: "--foo=3" is reported as "--foo". Only two dashes mark
        // an option; an argument with a single dash goes on to the program like a switch.
        if (arg.rfind("--", 0) == 0) return "unknown option " + arg.substr(0, arg.find('='));
        out.machine.params.push_back(arg);
    }
    return apply(given, out);
}

}  // namespace host
