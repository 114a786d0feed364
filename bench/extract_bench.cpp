// Extraction benchmark (run by hand): what extracting a recording costs next to reading its
// programs by hand on the same virtual PC.
//   1. ten corpus programs written one after the other by the program itself (choice 2);
//   2. a long recording: every corpus program, then the ten once more;
//   3. four copies of the first extracted one at a time and with --jobs 4.
// For 1 and 2, against two sessions by hand: one that answers choice 1 for each program and
// keeps nothing (the reads alone), one that also transforms and saves each (all kept, as the
// extraction does). Prints wall and CPU time.
//
//   build/extract_bench [work-folder]    (default: a fresh folder under /tmp)
#include <sys/resource.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <streambuf>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/extract.h"
#include "support/scripted_pc.h"

namespace {

namespace fs = std::filesystem;
using testing_support::corpus_path;
using testing_support::read_file;

struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpu_s();

    static double cpu_s() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    double wall_s() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpu_used_s() const { return cpu_s() - cpu; }
};

long peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

struct Item {
    std::string name;
    bool data = false;
};

// What the program wrote since the last key, for a feed that answers by the question.
class Screen final : public std::streambuf {
public:
    std::string take() { return std::exchange(text_, {}); }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) text_.push_back(static_cast<char>(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::string text_;
};

bool ends_with_prompt(std::string text, const std::string& prompt) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.size() >= prompt.size() &&
           text.compare(text.size() - prompt.size(), prompt.size(), prompt) == 0;
}

// One session of the program that writes every item onto one tape image (choice 2 or 4 and
// the file's name; any warning is passed with Return).
bool write_recording(const fs::path& dir, const std::string& wav, const std::vector<Item>& items) {
    for (const Item& item : items) {
        const std::string from = corpus_path((item.data ? "data/" : "programs/") + item.name);
        testing_support::write_file((dir / item.name).string(), read_file(from));
    }
    Screen screen;
    std::ostream console(&screen);
    std::size_t next = 0;
    pc::MachineOptions o;
    o.current_directory = dir.string();
    o.tape_out = wav;
    o.transcript = &console;
    o.key_feed = [&]() -> std::string {
        const std::string out = screen.take();
        if (ends_with_prompt(out, "Type het nummer van de gewenste instructie in:")) {
            if (next == items.size()) return "0\r";
            return items[next++].data ? "4\r" : "2\r";
        }
        if (ends_with_prompt(out, "Type J/n")) return "N\r";  // the buffer is not written
        if (ends_with_prompt(out, "Geef de filenaam:")) return items[next - 1].name + "\r";
        return "\r";
    };
    testing_support::ScriptedPc session(o);
    return session.run() == 0 && next == items.size();
}

// By hand, keeping everything as the extraction does: choice 1, the transformation, S.
bool keep_by_hand(const fs::path& dir, const std::string& wav, std::size_t programs) {
    Screen screen;
    std::ostream console(&screen);
    std::size_t reads = 0;
    bool to_save = false;
    pc::MachineOptions o;
    o.current_directory = dir.string();
    o.tape_in = wav;
    o.transcript = &console;
    o.key_feed = [&]() -> std::string {
        const std::string out = screen.take();
        std::string name = "P";
        name += std::to_string(reads);
        if (ends_with_prompt(out, "Type het nummer van de gewenste instructie in:")) {
            if (std::exchange(to_save, false)) return "S\r";
            if (reads == programs) return "0\r";
            ++reads;
            to_save = true;
            return "1\r";
        }
        if (ends_with_prompt(out, "Type J/n :")) return "J\r";  // transform it
        if (ends_with_prompt(out, "Geef de naam van de uitvoerfile :")) return name + "-BA\r";
        if (ends_with_prompt(out, "Geef de filenaam:")) return name + ".BAS\r";
        return "\r";
    };
    testing_support::ScriptedPc session(o);
    return session.run() == 0 && reads == programs;
}

// The reads alone: choice 1 for each program (not converted), nothing kept.
bool read_by_hand(const fs::path& dir, const std::string& wav, std::size_t programs,
                  double& tape_s) {
    std::string keys = "\r\r";
    for (std::size_t i = 0; i < programs; ++i) keys += "1\r\r\rN\r\r";
    keys += "0\r";
    pc::MachineOptions o;
    o.current_directory = dir.string();
    o.tape_in = wav;
    o.key_script = keys;
    testing_support::ScriptedPc pc(o);
    const bool ok = pc.run() == 0;
    tape_s = pc.machine().deck().length_seconds();
    if (!ok) std::printf("%s\n", pc.transcript().substr(pc.transcript().size() - 600).c_str());
    return ok;
}

int extract(const fs::path& out, const std::vector<std::string>& recordings, int jobs,
            bool transcript) {
    host::ExtractRequest r;
    r.dir = out;
    r.recordings = recordings;
    r.jobs = jobs;
    r.settings.transcript = transcript;
    std::ostringstream summary;
    const int status = host::run_extraction(r, summary);
    if (status != host::k_extract_clean) std::printf("%s", summary.str().c_str());
    return status;
}

bool compare(const fs::path& work, const std::string& label, const std::vector<Item>& items) {
    const fs::path dir = work / label;
    fs::create_directories(dir);
    const std::string wav = (dir / "tape.wav").string();
    if (!write_recording(dir, wav, items)) return false;
    // Each measured five times; the least of each figure counts (the machine is shared).
    double tape_s = 0;
    double hand_wall = 1e9, hand_cpu = 1e9, wall[2] = {1e9, 1e9}, cpu[2] = {1e9, 1e9};
    double kept_wall = 1e9, kept_cpu = 1e9;
    for (int round = 0; round < 5; ++round) {
        const Stopwatch by_hand;
        if (!read_by_hand(dir, wav, items.size(), tape_s)) return false;
        hand_wall = std::min(hand_wall, by_hand.wall_s());
        hand_cpu = std::min(hand_cpu, by_hand.cpu_used_s());
        const fs::path kept = dir / "kept";
        fs::remove_all(kept);
        fs::create_directories(kept);
        const Stopwatch keeping;
        if (!keep_by_hand(kept, wav, items.size())) return false;
        kept_wall = std::min(kept_wall, keeping.wall_s());
        kept_cpu = std::min(kept_cpu, keeping.cpu_used_s());
        for (int t = 0; t < 2; ++t) {
            const fs::path out = dir / ("out" + std::to_string(t));
            fs::remove_all(out);
            const Stopwatch w;
            if (extract(out, {wav}, 1, t == 1) != 0) return false;
            wall[t] = std::min(wall[t], w.wall_s());
            cpu[t] = std::min(cpu[t], w.cpu_used_s());
        }
    }
    std::printf("%s: %zu items, %.1f min of tape (%.0f MB WAV)\n", label.c_str(), items.size(),
                tape_s / 60, static_cast<double>(fs::file_size(wav)) / 1e6);
    std::printf("  reads alone            %6.3f s wall  %6.3f s CPU\n", hand_wall, hand_cpu);
    std::printf("  by hand, all kept      %6.3f s wall  %6.3f s CPU  (CPU x%.2f the reads)\n",
                kept_wall, kept_cpu, kept_cpu / hand_cpu);
    std::printf("  extraction             %6.3f s wall  %6.3f s CPU  (CPU x%.2f the reads)\n",
                wall[0], cpu[0], cpu[0] / hand_cpu);
    std::printf("  extraction, transcript %6.3f s wall  %6.3f s CPU  (CPU x%.2f the reads)\n",
                wall[1], cpu[1], cpu[1] / hand_cpu);
    std::printf("  %.0f x faster than the tape plays\n", tape_s / wall[0]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1])
                                   : fs::temp_directory_path() /
                                         ("extract_bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::printf("work folder %s\n", work.string().c_str());
    const std::vector<Item> ten = {{"2AHANOI.BAS"}, {"CSFACTOR.BAS"}, {"CSMEZIRA.BAS"},
                                   {"KCTETRIS.BAS"}, {"MGEX1.BAS"},    {"RIDEMO.BAS"},
                                   {"SMQUIZ.BAS"},   {"V1MORSE.BAS"},  {"V3SOLITA.BAS"},
                                   {"V6TXTDMP.BAS"}};
    std::vector<Item> all;
    for (const auto& e : fs::directory_iterator(corpus_path("programs")))
        all.push_back({e.path().filename().string()});
    std::sort(all.begin(), all.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    all.insert(all.end(), ten.begin(), ten.end());
    if (!compare(work, "ten", ten) || !compare(work, "long", all)) {
        std::printf("a recording could not be made or read\n");
        return 1;
    }

    const std::string wav = (work / "ten" / "tape.wav").string();
    const std::vector<std::string> four(4, wav);
    double wall[2];
    for (int t = 0; t < 2; ++t) {
        const Stopwatch w;
        if (extract(work / ("four" + std::to_string(t)), four, t == 0 ? 1 : 4, false) != 0)
            return 1;
        wall[t] = w.wall_s();
    }
    std::printf("four recordings: --jobs 1 %.3f s, --jobs 4 %.3f s (x%.2f)\n", wall[0], wall[1],
                wall[0] / wall[1]);
    std::printf("peak memory %ld MB\n", peak_rss_mb());
    return 0;
}
