// The ladder table (run by hand): for every rung of degradation, how many of the ladder
// programs our program reads exactly (menu choice 1 on the virtual PC) and how many minimodem
// decodes exactly, from the same tapes.
//
//   build/ladder_bench [-v] [--shelf folder] [rung-id ...]
//
// -v lists every miss with what was read instead. The tapes are kept on the shelf (default
// build/ladder_tapes/bench-K, K the build) and reused. A rung marked "known miss" is one the deck's
// current front end is listed as missing; "stale" says that it reads it now and the list should
// lose it.
#include <algorithm>
#include <chrono>
#include <cstdio>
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
};

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    std::string folder = ladder::shelf_for_this_build(TOONWERK_BINARY_DIR "/ladder_tapes", "bench");
    std::vector<const ladder::Rung*> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-v")
            verbose = true;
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
        outcomes = ladder::measure(shelf, chosen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::printf("Ladder of degraded recordings: %zu programs (", ladder::ladder_programs().size());
    for (const auto& p : ladder::ladder_programs())
        std::printf("%s%s", p.c_str(), &p == &ladder::ladder_programs().back() ? "" : ", ");
    std::printf("), read exactly by ours / by minimodem\n\n");
    std::printf("%-26s %-20s %6s %10s  %s\n", "degradation", "level", "ours", "minimodem", "");
    Tally total;
    double ours_s = 0, modem_s = 0;
    for (const auto* r : chosen) {
        Tally t;
        std::string notes;
        for (const auto& o : outcomes) {
            if (o.rung != r) continue;
            ++t.n;
            t.ours += o.ours.exact;
            t.modem += o.modem.exact;
            ours_s += o.ours_s;
            modem_s += o.modem_s;
            const bool known = ladder::known_miss(*r, o.program);
            if (known && o.ours.exact) {
                ++t.stale;
                notes += " stale:" + o.program;
            } else if (known && !o.ours.exact) {
                ++t.known;
            } else if (o.modem.exact && !o.ours.exact) {
                ++t.ours_not_modem_ok;
                notes += " BEHIND:" + o.program;
            }
        }
        if (t.known) notes = " known miss" + notes;
        std::printf("%-26s %-20s %4d/%d %8d/%d %s\n", r->kind.c_str(), r->level.c_str(), t.ours,
                    t.n, t.modem, t.n, notes.c_str());
        total.ours += t.ours;
        total.modem += t.modem;
        total.n += t.n;
        total.ours_not_modem_ok += t.ours_not_modem_ok;
        total.stale += t.stale;
    }
    std::printf("%-26s %-20s %4d/%d %6d/%d\n\n", "total", "", total.ours, total.n, total.modem,
                total.n);
    std::printf("tapes where minimodem reads and ours does not (not listed as known): %d\n",
                total.ours_not_modem_ok);
    std::printf("known misses that ours now reads (stale entries): %d\n", total.stale);
    std::printf("reading time: ours %.2f s, minimodem %.2f s in total; %.1f s wall clock\n", ours_s,
                modem_s, wall);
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
