// Whole sessions of the real executable, side by side in one run (run by hand):
//   - start and quit (the two start-up pages, then 0 in the menu);
//   - reading the 8-minute benchmark tape: --tape-in, menu 1, the conversion answered J, the
//     BASICA file written, menu 0; and the same decoding on demand (--decode-threads 0);
//   - minimodem decoding the same image;
//   - writing the same program: --tape-out, menu 2 (loaded from disk first), menu 0;
//   - peak memory of a session that reads a 60-minute tape (seven programs, menu 1 seven
//     times).
// Every session is a child process, timed from the fork to its end, its peak memory from
// wait4; a run of `true` beside them shows the floor of any process start. Prints the minimum
// and median of each over the rounds and the ratios.
//
//   build/session_bench [rounds] [work-folder]    (default: 7 rounds, a folder under /tmp)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_tape.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_hour_programs = 7;
constexpr double k_hour_s = 3600;
constexpr const char* k_read_count = "Het aantal gelezen bytes is 53244";

struct ChildRun {
    double wall_s = 0;
    double cpu_s = 0;
    double peak_mb = 0;
    bool exited_ok = false;
};

// Runs `args` in `dir` with stdin from `in` and stdout and stderr to `out`.
ChildRun run_child(const std::vector<std::string>& args, const fs::path& dir, const std::string& in,
                   const std::string& out) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun r;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd_in = open(in.c_str(), O_RDONLY);
        const int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd_in < 0 || fd_out < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(fd_in, 0);
        dup2(fd_out, 1);
        dup2(fd_out, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    auto secs = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6;
    };
    r.cpu_s = secs(usage.ru_utime) + secs(usage.ru_stime);
    r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    r.exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One kind of run, measured every round.
struct Series {
    std::vector<ChildRun> runs;
    bool all_ok = true;

    double min_wall() const {
        double m = runs.front().wall_s;
        for (const auto& r : runs) m = std::min(m, r.wall_s);
        return m;
    }
    double median_wall() const {
        std::vector<double> w;
        for (const auto& r : runs) w.push_back(r.wall_s);
        std::sort(w.begin(), w.end());
        return w[w.size() / 2];
    }
    double median_cpu() const {
        std::vector<double> c;
        for (const auto& r : runs) c.push_back(r.cpu_s);
        std::sort(c.begin(), c.end());
        return c[c.size() / 2];
    }
    double peak_mb() const {
        double m = 0;
        for (const auto& r : runs) m = std::max(m, r.peak_mb);
        return m;
    }
};

std::string load_average() {
    std::string s = read_text("/proc/loadavg");
    if (auto at = s.find(' ', s.find(' ', s.find(' ') + 1) + 1); at != std::string::npos)
        s.resize(at);
    return s;
}

void print_series(const char* name, const Series& s, double tape_s) {
    std::printf("%-22s min %8.2f ms  median %8.2f ms  (CPU %8.2f ms)", name, s.min_wall() * 1e3,
                s.median_wall() * 1e3, s.median_cpu() * 1e3);
    if (tape_s > 0) std::printf("  %6.0fx real time", tape_s / s.median_wall());
    std::printf("  peak %5.1f MB%s\n", s.peak_mb(), s.all_ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path dir =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "toonwerk-session-bench";
    fs::create_directories(dir);
    const std::string exe =
        (fs::read_symlink("/proc/self/exe").parent_path() / "TOONWERK.EXE").string();
    if (!fs::exists(exe)) {
        std::printf("%s is missing: build the toonwerk target first\n", exe.c_str());
        return 1;
    }

    const std::string tape = (dir / "bench_8min.wav").string();
    const std::string hour_tape = (dir / "bench_60min.wav").string();
    const std::string recording = (dir / "written.wav").string();
    const std::string out = (dir / "session.out").string();
    const double tape_s = bench::write_image(tape, bench::program_text(bench::k_full_read));
    double hour_s = 0;
    {
        // Seven programs, each behind a leader long enough to fill the hour.
        bench::Generator g(hour_tape);
        const double one_s = tape_s - bench::k_leader_half_waves / 4800.0;
        const int leader = static_cast<int>((k_hour_s / k_hour_programs - one_s) * 4800) & ~1;
        for (int i = 0; i < k_hour_programs; ++i)
            g.program(bench::program_text(bench::k_full_read), leader);
        hour_s = g.seconds();
    }
    write_text((dir / "PROG.BAS").string(), bench::program_text(bench::k_full));
    const std::string keys_quit = (dir / "quit.keys").string();
    const std::string keys_read = (dir / "read.keys").string();
    const std::string keys_write = (dir / "write.keys").string();
    const std::string keys_hour = (dir / "hour.keys").string();
    write_text(keys_quit, "\r\r0\r");
    // Menu 1, Return to start, Return after the count, J and Return, the default output name,
    // Return after the transformation's messages, menu 0.
    write_text(keys_read, "\r\r1\r\r\rJ\r\r\r0\r");
    write_text(keys_write, "\r\r2\rPROG.BAS\r\r\r0\r");
    std::string hour_keys = "\r\r";
    for (int i = 0; i < k_hour_programs; ++i) hour_keys += "1\r\r\rn\r\r";
    write_text(keys_hour, hour_keys + "0\r");
    const bool minimodem = std::system("command -v minimodem >/dev/null 2>&1") == 0;

    std::printf("Sessions of %s, %d rounds; load average before: %s\n", exe.c_str(), rounds,
                load_average().c_str());
    std::printf("tape: %.1f s (%.1f min), 44.1 kHz 16-bit, %u bytes of program\n\n", tape_s,
                tape_s / 60, unsigned{bench::k_full_read});

    Series floor, quit, read, read_on_demand, mm, write;
    for (int round = 0; round < rounds; ++round) {
        // The floor of any session: starting a process that does nothing.
        ChildRun r = run_child({"true"}, dir, "/dev/null", out);
        floor.all_ok &= r.exited_ok;
        floor.runs.push_back(r);

        r = run_child({exe}, dir, keys_quit, out);
        quit.all_ok &= r.exited_ok;
        quit.runs.push_back(r);

        fs::remove(dir / "TMP.BAS");
        r = run_child({exe, "--tape-in", tape}, dir, keys_read, out);
        read.all_ok &= r.exited_ok && occurrences(read_text(out), k_read_count) == 1 &&
                       fs::exists(dir / "TMP.BAS");
        read.runs.push_back(r);

        // The same, decoding on demand on the machine's own thread.
        fs::remove(dir / "TMP.BAS");
        r = run_child({exe, "--tape-in", tape, "--decode-threads", "0"}, dir, keys_read, out);
        read_on_demand.all_ok &= r.exited_ok &&
                                 occurrences(read_text(out), k_read_count) == 1 &&
                                 fs::exists(dir / "TMP.BAS");
        read_on_demand.runs.push_back(r);

        if (minimodem) {
            r = run_child({"minimodem", "--quiet", "--rx", "1200", "-M", "2400", "-S", "1200",
                           "--stopbits", "2", "-f", tape},
                          dir, "/dev/null", out);
            mm.all_ok &= r.exited_ok && fs::file_size(out) >= bench::k_full_read;
            mm.runs.push_back(r);
        }

        fs::remove(recording);
        r = run_child({exe, "--tape-out", recording}, dir, keys_write, out);
        write.all_ok &=
            r.exited_ok && fs::exists(recording) && fs::file_size(recording) > 1'000'000;
        write.runs.push_back(r);
    }
    const ChildRun hour = run_child({exe, "--tape-in", hour_tape}, dir, keys_hour, out);
    const bool hour_ok =
        hour.exited_ok && occurrences(read_text(out), k_read_count) == k_hour_programs;

    print_series("a process (true)", floor, 0);
    print_series("start and quit", quit, 0);
    print_series("reading (session)", read, tape_s);
    print_series("  on demand, 1 thread", read_on_demand, tape_s);
    if (minimodem) {
        print_series("minimodem", mm, tape_s);
        // Each round's two runs follow each other, so their ratio shows how steady it is.
        double low = 1e9, high = 0;
        for (std::size_t i = 0; i < read.runs.size(); ++i) {
            const double ratio = mm.runs[i].wall_s / read.runs[i].wall_s;
            low = std::min(low, ratio);
            high = std::max(high, ratio);
        }
        std::printf("%-22s %.1fx .. %.1fx over the rounds\n", "minimodem / reading", low, high);
    }
    print_series("writing (session)", write, tape_s);
    std::printf("%-22s %.1f s of tape (%.1f min) in %.2f s (%.0fx real time), peak %.1f MB%s\n\n",
                "reading 60 minutes", hour_s, hour_s / 60, hour.wall_s, hour_s / hour.wall_s,
                hour.peak_mb, hour_ok ? "" : "  FAILED");

    std::printf("goals (medians):\n");
    std::printf("  reading  %6.0fx real time   (>= 5000x)\n", tape_s / read.median_wall());
    if (minimodem)
        std::printf("  reading  %6.1fx minimodem   (>= 25x)\n",
                    mm.median_wall() / read.median_wall());
    std::printf("  writing  %6.0fx real time   (>= 3000x)\n", tape_s / write.median_wall());
    std::printf("  start    %6.2f ms            (< 10 ms)\n", quit.median_wall() * 1e3);
    std::printf("  peak     %6.1f MB, 60 min    (< 12 MB)\n", hour.peak_mb);
    std::printf("load average after: %s\n", load_average().c_str());
    fs::remove(recording);
    fs::remove(hour_tape);
    return quit.all_ok && read.all_ok && read_on_demand.all_ok && write.all_ok && mm.all_ok && hour_ok ? 0 : 1;
}
