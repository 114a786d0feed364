// The ladder table (run by hand): for every rung of degradation, how many of the ladder
// programs our program reads exactly (menu choice 1 on the virtual PC) and how many minimodem
// decodes exactly, from the same tapes.
//
//   build/ladder_bench [-v] [-j readings-at-a-time] [--shelf folder] [rung-id ...]
//
// -v lists every miss with what was read instead. The tapes are kept on the shelf (default
// build/ladder_tapes/bench-K, K the build) and reused. A rung marked "known miss" is one the deck's
// current front end is listed as missing; "stale" says that it reads it now and the list should
// lose it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tools/ladder/measure.h"

namespace {

struct Tally {
    int ours = 0;
    int modem = 0;
    int n = 0;
    int ours_not_modem_ok = 0;  // minimodem exact, ours not, and not a known miss
    int known = 0;
    int stale = 0;
    double ours_s = 0, modem_s = 0, frames = 0, tape_s = 0;
    std::string notes;

    void add(const ladder::Outcome& o) {
        ++n;
        ours += o.ours.exact;
        modem += o.modem.exact;
        ours_s += o.ours_s;
        modem_s += o.modem_s;
        frames += o.frames;
        tape_s += o.tape_s;
        const bool listed = ladder::known_miss(*o.rung, o.program);
        if (listed && o.ours.exact) {
            ++stale;
            notes += " stale:" + o.program;
        } else if (listed) {
            ++known;
        } else if (o.modem.exact && !o.ours.exact) {
            ++ours_not_modem_ok;
            notes += " BEHIND:" + o.program;
        }
    }
    void add(const Tally& t) {
        ours += t.ours;
        modem += t.modem;
        n += t.n;
        ours_not_modem_ok += t.ours_not_modem_ok;
        known += t.known;
        stale += t.stale;
        ours_s += t.ours_s;
        modem_s += t.modem_s;
        frames += t.frames;
        tape_s += t.tape_s;
    }
};

// One row: the counts, then per reader the cost of a sample frame and the real-time factor.
void print_row(const std::string& level, const Tally& t, const std::string& notes) {
    auto ns = [&](double s) { return t.frames > 0 ? 1e9 * s / t.frames : 0.0; };
    auto rt = [&](double s) { return s > 0 ? t.tape_s / s : 0.0; };
    auto of = [&](int k) { return std::to_string(k) + "/" + std::to_string(t.n); };
    std::printf("  %-32s %8s %8s %8.1f %8.0f %10.1f %7.0f %s\n", level.c_str(), of(t.ours).c_str(),
                of(t.modem).c_str(), ns(t.ours_s), rt(t.ours_s), ns(t.modem_s), rt(t.modem_s),
                notes.c_str());
}

void print_header() {
    std::printf("  %-32s %8s %8s %17s %18s\n", "", "ours", "minimodem", "ours", "minimodem");
    std::printf("  %-32s %8s %8s %8s %8s %10s %7s\n", "rung", "exact", "exact", "ns/smp",
                "x real", "ns/smp", "x real");
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    std::string folder = ladder::shelf_for_this_build(TOONWERK_BINARY_DIR "/ladder_tapes", "bench");
    unsigned threads = 4;
    std::vector<const ladder::Rung*> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-v")
            verbose = true;
        else if (a == "-j" && i + 1 < argc)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--shelf" && i + 1 < argc)
            folder = argv[++i];
        else if (const auto* r = ladder::find_rung(a))
            chosen.push_back(r);
        else {
            std::fprintf(stderr, "unknown argument or rung: %s\n", a.c_str());
            return 2;
        }
    }
    if (chosen.empty())
        for (const auto& r : ladder::rungs()) chosen.push_back(&r);
    if (!ladder::have_minimodem_and_sox()) {
        std::fprintf(stderr, "minimodem and sox are needed\n");
        return 1;
    }
    std::vector<ladder::Outcome> outcomes;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        ladder::Shelf shelf(folder, TOONWERK_CORPUS_DIR);
        outcomes = ladder::measure(shelf, chosen, threads);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::printf("Ladders of degraded recordings: %zu programs (", ladder::ladder_programs().size());
    for (const auto& p : ladder::ladder_programs())
        std::printf("%s%s", p.c_str(), &p == &ladder::ladder_programs().back() ? "" : ", ");
    std::printf(
        ") per rung.\nexact: read exactly by ours (menu choice 1, XT profile) / by minimodem\n"
        "(--rx 1200 -M 2400 -S 1200 --stopbits 2; stereo tapes mixed down to mono for it).\n"
        "ns/smp: wall-clock nanoseconds per sample frame of the tape, x real: tape time over\n"
        "reading time (%u readings at a time).\n",
        threads);
    Tally total;
    const std::string* kind = nullptr;
    for (const auto* r : chosen) {
        if (!kind || *kind != r->kind) {
            kind = &r->kind;
            std::printf("\n%s\n", kind->c_str());
            print_header();
        }
        Tally t;
        for (const auto& o : outcomes)
            if (o.rung == r) t.add(o);
        print_row(r->level, t, (t.known ? " known miss" : "") + t.notes);
        total.add(t);
    }
    std::printf("\n");
    print_header();
    print_row("total", total, "");
    std::printf("\ntapes where minimodem reads and ours does not (not listed as known): %d\n",
                total.ours_not_modem_ok);
    std::printf("known misses that ours now reads (stale entries): %d\n", total.stale);
    std::printf("%.1f s wall clock\n", wall);
    if (verbose) {
        std::printf("\nmisses:\n");
        for (const auto& o : outcomes) {
            if (!o.ours.exact)
                std::printf("  ours      %-22s %-9s %s\n", o.rung->id.c_str(), o.program.c_str(),
                            o.ours.detail.c_str());
            if (!o.modem.exact)
                std::printf("  minimodem %-22s %-9s %s\n", o.rung->id.c_str(), o.program.c_str(),
                            o.modem.detail.c_str());
        }
    }
    return 0;
}
