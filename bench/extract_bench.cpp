// Extraction benchmark (run by hand): what extracting a recording costs next to reading its
// programs by hand on the same virtual PC.
//   1. ten corpus programs written one after the other by the program itself (choice 2);
//   2. a long recording: every corpus program, then the ten once more;
//   3. four copies of the first extracted one at a time and with --jobs 4.
// For 1 and 2 the reads alone are one session that answers choice 1 for each program and
// keeps nothing; the extraction also saves, converts and names. Prints wall and CPU time.
//
//   build/extract_bench [work-folder]    (default: a fresh folder under /tmp)
#include <sys/resource.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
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
    testing_support::ScriptedPc* pc = nullptr;
    std::size_t seen = 0, next = 0;
    pc::MachineOptions o;
    o.current_directory = dir.string();
    o.tape_out = wav;
    o.key_feed = [&]() -> std::string {
        const std::string all = pc->transcript();
        const std::string out = all.substr(seen);
        seen = all.size();
        if (ends_with_prompt(out, "Type het nummer van de gewenste instructie in:")) {
            if (next == items.size()) return "0\r";
            return items[next++].data ? "4\r" : "2\r";
        }
        if (ends_with_prompt(out, "Type J/n")) return "N\r";  // the buffer is not written
        if (ends_with_prompt(out, "Geef de filenaam:")) return items[next - 1].name + "\r";
        return "\r";
    };
    testing_support::ScriptedPc session(o);
    pc = &session;
    return session.run() == 0 && next == items.size();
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
    // Each measured three times; the least of each figure counts (the machine is shared).
    double tape_s = 0;
    double hand_wall = 1e9, hand_cpu = 1e9, wall[2] = {1e9, 1e9}, cpu[2] = {1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        const Stopwatch by_hand;
        if (!read_by_hand(dir, wav, items.size(), tape_s)) return false;
        hand_wall = std::min(hand_wall, by_hand.wall_s());
        hand_cpu = std::min(hand_cpu, by_hand.cpu_used_s());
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
