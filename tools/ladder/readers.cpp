/*
 * Judges whether a tape gives back its program byte for byte, through two independent routes. One
 * runs minimodem as a child process and looks for the whole frame in its output. The other plays
 * the tape into a virtual PC, runs the program's own tape routine and compares its buffer with the
 * text. Both return a Reading whose detail says what went wrong when the result is not exact.
 */
#include "tools/ladder/readers.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "frame/program.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace ladder {

namespace {

// The exit status is not looked at: a command that fails gives an empty or partial result, which
// then simply does not match.
std::vector<std::uint8_t> capture(const std::string& command) {
    std::vector<std::uint8_t> out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return out;
    // An int, because a char could not tell the byte FFh from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    ::pclose(f);
    return out;
}

// The port set-up the start-up installation leaves on the XT profile (LPT1 interface), with
// the tape format that keeps the bytes as they are.
void configure_xt(frame::Program& p) {
    p.flags.printer_ports_available = true;
    p.record.cassette_port = 1;
    p.record.cassette_in_port = 0x379;
    p.record.cassette_out_port = 0x378;
    p.record.tape_format = 0;
    p.flags.basicode3_format = false;
    tape::select_timer_out_port(p, 0);
    tape::apply_speed_value(p, p.record.speed_value);
}

// 0 for a file that cannot be opened, which skips the mix-down and leaves minimodem to come back
// empty.
int channels_of(const std::string& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    return info.channels;
}

// When one side is the start of the other, the difference lies at the shorter length: "AB" against
// "ABC" gives "2 of 3 bytes, first difference at 2".
std::string first_difference(const std::uint8_t* got, std::size_t got_n, const std::string& want) {
    std::size_t at = 0;
    while (at < got_n && at < want.size() && got[at] == static_cast<std::uint8_t>(want[at])) ++at;
    return std::to_string(got_n) + " of " + std::to_string(want.size()) +
           " bytes, first difference at " + std::to_string(at);
}

}  // namespace

bool have_minimodem_and_sox() {
    return std::system("command -v minimodem >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") ==
           0;
}

Reading minimodem_reads(const std::string& wav, const std::vector<std::uint8_t>& frame) {
    // minimodem takes mono files only: a stereo tape is mixed down by sox first, as its user
    // would do.
    std::string input = wav;
    if (channels_of(wav) > 1) {
        input = wav + ".mono" + std::to_string(::getpid()) + ".wav";
        if (std::system(("sox '" + wav + "' -c 1 '" + input + "' 2>/dev/null").c_str()) != 0)
            return {false, "cannot mix down " + wav};
    }
    const auto got = capture("minimodem --rx --quiet 1200 -M 2400 -S 1200 --stopbits 2 -f '" +
                             input + "' 2>/dev/null");
    if (input != wav) std::remove(input.c_str());
    Reading r;
    r.exact = std::search(got.begin(), got.end(), frame.begin(), frame.end()) != got.end();
    if (!r.exact) r.detail = std::to_string(got.size()) + " bytes decoded";
    return r;
}

Reading ours_reads(const std::string& wav, const std::string& text,
                   std::optional<double> deck_speed) {
    std::ostringstream transcript;
    pc::MachineOptions o;
    o.tape_in = wav;
    o.tape_speed = deck_speed;
    o.key_script = "\r\r";
    o.transcript = &transcript;
    o.current_directory = "/tmp";
    pc::Machine machine(o);
    Reading r;
    if (machine.setup_error()) {
        r.detail = "cannot play: " + *machine.setup_error();
        return r;
    }
    frame::Program p(machine);
    configure_xt(p);
    try {
        tape::read_program_from_tape(p);
    } catch (const pc::ScriptEnded&) {
        // A non-empty detail alone rules out an exact reading; the byte comparison is still made
        // and appended after the semicolon.
        r.detail = "waited for a key; ";
    } catch (const pc::FatalError& e) {
        r.detail = "fatal error " + std::to_string(e.code) + "; ";
    }
    machine.finish();
    const auto& b = p.buffer;
    // The count is compared first, since std::equal reads text.size() bytes from the buffer
    // without checking its end.
    const bool same =
        b.count() == text.size() && std::equal(text.begin(), text.end(), b.bytes.begin());
    // A transcript containing "fout" spoils the reading even when every byte matches.
    const bool error_shown = transcript.str().find("fout") != std::string::npos;
    r.exact = same && !error_shown && r.detail.empty();
    if (!r.exact) {
        r.detail += first_difference(b.bytes.data(), b.count(), text);
        if (error_shown) r.detail += ", an error shown";
    }
    return r;
}

}  // namespace ladder
