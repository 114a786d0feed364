// Tape transfer benchmark (run by hand): reads a full-buffer program (53,247 bytes, about
// 8 minutes of 44.1 kHz 16-bit WAV) from a tape image and writes one, on the default XT
// profile, and times minimodem decoding the same image side by side.
//
//   build/tape_bench [--read | --write] [work-folder]    (default folder: under /tmp)
//
// --read or --write runs only that half (handy under a profiler).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_tape.h"
#include "frame/program.h"
#include "pc/machine.h"
#include "tape/program_buffer.h"
#include "tape/signal.h"
#include "tape/transfers.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::k_full;
using bench::k_full_read;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// ru_maxrss counts kilobytes on Linux, so dividing by 1024 gives megabytes. It is a high-water
// mark: it never falls, so one figure covers the image making and both halves. Child processes are
// not in it.
double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The port set-up the start-up installation leaves on the XT profile (LPT1 interface).
void configure_xt(frame::Program& p) {
    p.flags.printer_ports_available = true;
    p.record.cassette_port = 1;
    p.record.cassette_in_port = 0x379;
    p.record.cassette_out_port = 0x378;
    p.record.tape_format = 0;  // BASICODE-1: no clean-up, the bytes as they are
    p.flags.basicode3_format = false;
    tape::select_timer_out_port(p, 0);
    // The speed value is the one already in the record; nothing here sets it.
    tape::apply_speed_value(p, p.record.speed_value);
}

// An empty tape_in or tape_out leaves that side of the deck without a file: the reading half
// passes no recording, the writing half no image.
pc::MachineOptions options(const std::string& dir, std::string tape_in, std::string tape_out) {
    pc::MachineOptions o;
    o.current_directory = dir;
    o.tape_in = std::move(tape_in);
    o.tape_out = std::move(tape_out);
    // Nobody sits at the keyboard during a run, so the returns come from this script.
    o.key_script = "\r\r";
    // Static because the options keep only a pointer to it: the stream has to outlive this call
    // and the machine. Both halves add to the same stream.
    static std::ostringstream transcript;  // the dialogue's texts stay out of the figures
    o.transcript = &transcript;
    return o;
}

// The shell's exit status is the answer: zero only when it finds the command. Its output is thrown
// away.
bool have_minimodem() { return std::system("command -v minimodem >/dev/null 2>&1") == 0; }

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Each flag clears the switch of the other half, so giving no flag runs both. An argument that
    // is neither flag is taken as the work folder, and the last one given counts.
    bool do_read = true;
    bool do_write = true;
    fs::path dir = fs::temp_directory_path() / "toonwerk-tape-bench";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--read")
            do_write = false;
        else if (a == "--write")
            do_read = false;
        else
            dir = a;
    }
    fs::create_directories(dir);
    const std::string image = (dir / "full_44k.wav").string();
    const std::string recording = (dir / "written.wav").string();
    const std::string text = bench::program_text(k_full_read);

    std::printf(
        "Tape benchmark, XT profile: reading %u bytes (a full buffer with the frame), "
        "writing %u bytes (a full buffer)\n",
        unsigned{k_full}, unsigned{k_full});
    // The image is made on every run, also with --write. The length returned here is the base for
    // minimodem's speed and for the per-sample figures.
    const double tape_s = bench::write_image(image, text);
    std::printf("tape image: %s, %.1f s of tape (%.1f min), 44.1 kHz 16-bit\n\n", image.c_str(),
                tape_s, tape_s / 60);

    // Reading.
    double read_s = 0;
    double read_virtual_s = 0;
    bool read_ok = false;
    if (do_read) {
        pc::Machine machine(options(dir.string(), image, ""));
        if (machine.setup_error()) {
            std::printf("cannot play the image: %s\n", machine.setup_error()->c_str());
            return 1;
        }
        frame::Program p(machine);
        configure_xt(p);
        // Both clocks start after the machine is built and configured, so the set-up is in neither
        // figure. Wall time and virtual time cover the same call, and their quotient is the speed:
        // 480 s of tape read in 2 s is 240x.
        const auto t0 = Clock::now();
        const pc::Ticks v0 = machine.now();
        tape::read_program_from_tape(p);
        read_s = seconds_since(t0);
        read_virtual_s = pc::seconds_from_ticks(machine.now() - v0);
        // The count is compared first, so a short or long read fails before the bytes are looked
        // at.
        read_ok = p.buffer.count() == k_full_read &&
                  std::equal(text.begin(), text.end(), p.buffer.bytes.begin());
        if (!read_ok) {
            // The search stops at the end of the shorter side. When all bytes read are right but
            // some are missing, the position printed equals the number of bytes read.
            std::size_t at = 0;
            while (at < p.buffer.count() && at < text.size() &&
                   p.buffer.bytes[at] == static_cast<std::uint8_t>(text[at]))
                ++at;
            std::printf("read back %u bytes; the first difference at byte %zu\n",
                        unsigned{p.buffer.count()}, at);
        }
        machine.finish();
    }
    if (do_read)
        std::printf("read:  %7.3f s for %.1f s of tape: %6.0fx real time (%s)\n", read_s,
                    read_virtual_s, read_virtual_s / read_s,
                    read_ok ? "all bytes correct" : "BYTES DIFFER");

    // Writing.
    double write_s = 0;
    double write_virtual_s = 0;
    if (do_write) {
        pc::Machine machine(options(dir.string(), "", recording));
        frame::Program p(machine);
        configure_xt(p);
        const std::string full = bench::program_text(k_full);
        std::copy(full.begin(), full.end(), p.buffer.bytes.begin());
        // Copying the bytes does not change the buffer's length; that lives in buffer_end, which
        // holds an index and not a count, hence the conversion.
        p.buffer.buffer_end = tape::buffer_index(k_full);
        const auto t0 = Clock::now();
        const pc::Ticks v0 = machine.now();
        tape::write_program_to_tape(p);
        // Unlike in the reading half, finish lies inside the timed span, so the work of completing
        // the recording counts as writing. The file size is asked only after this block has
        // destroyed the machine.
        machine.finish();
        write_s = seconds_since(t0);
        write_virtual_s = pc::seconds_from_ticks(machine.now() - v0);
    }
    if (do_write)
        std::printf("write: %7.3f s for %.1f s of tape: %6.0fx real time (recording %.1f MB)\n",
                    write_s, write_virtual_s, write_virtual_s / write_s,
                    static_cast<double>(fs::file_size(recording)) / 1e6);
    std::printf("peak memory (this process): %.1f MB\n\n", peak_rss_mb());

    // minimodem on the same image.
    if (!do_read) return 0;
    // The comparison needs read_s, so a run with only the writing half has ended before this
    // point. A missing minimodem is no failure: the exit code stays 0.
    if (!have_minimodem()) {
        std::printf("minimodem: not installed, no comparison\n");
        return 0;
    }
    const std::string out = (dir / "minimodem.out").string();
    // The signal as minimodem must expect it: 1200 baud, 2400 Hz for a one, 1200 Hz for a zero,
    // two stop bits. The quotes let the folder name contain spaces.
    const std::string cmd = "minimodem --quiet --rx 1200 -M 2400 -S 1200 --stopbits 2 -f '" +
                            image + "' > '" + out + "' 2>/dev/null";
    const auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    // This time includes starting the shell and the minimodem process and writing the output file.
    const double mm_s = seconds_since(t0);
    const auto mm_bytes = fs::exists(out) ? fs::file_size(out) : 0;
    // Exact when the frame lies unbroken in what minimodem decoded.
    std::ifstream decoded(out, std::ios::binary);
    const std::string got{std::istreambuf_iterator<char>(decoded), {}};
    // Rebuilds the frame as it stands on tape: a start byte 0x82, the text, an end byte 0x83 and a
    // checksum. The text "\rA" (0d 41) becomes 82 8d c1 83, followed by the checksum byte.
    std::string frame{'\x82'};
    for (char c : text) frame.push_back(static_cast<char>(c ^ 0x80));
    frame.push_back('\x83');
    // Evaluated before the push, so the checksum covers the start byte, the text and the end byte,
    // but not itself.
    frame.push_back(static_cast<char>(
        tape::xor_checksum(std::vector<std::uint8_t>(frame.begin(), frame.end()))));
    // Searching the whole output allows stray bytes before and after the frame; one wrong byte
    // inside it makes the search fail.
    const bool mm_exact = got.find(frame) != std::string::npos;
    std::printf("minimodem: %7.3f s (%6.0fx real time, %ju bytes decoded, %s, exit %d)\n", mm_s,
                tape_s / mm_s, static_cast<std::uintmax_t>(mm_bytes),
                mm_exact ? "the frame exact" : "THE FRAME NOT EXACT", rc);
    // Above 1 means that reading here is faster: 10 s for minimodem against 4 s here prints 2.5x.
    std::printf("reading is %.1fx as fast as minimodem on the same image\n", mm_s / read_s);
    std::printf(
        "per sample of the image: reading %.2f ns (deck, front end and program), "
        "minimodem %.2f ns\n",
        read_s * 1e9 / (tape_s * bench::k_rate_hz), mm_s * 1e9 / (tape_s * bench::k_rate_hz));
    return 0;
}
