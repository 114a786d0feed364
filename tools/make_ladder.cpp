// Writes the ladder tapes (degraded recordings of corpus programs) to a folder, for reading
// them by hand or with other tools:
//
//   build/make_ladder [folder] [rung-id ...]     (default: build/ladder_tapes/tapes-K, K the build)
//
// Without rung ids every rung is made for every ladder program. Tapes already in the folder
// are kept. Prints one line per tape: its path, the rung's kind and level, and for speed rungs
// the --speed option our reading uses.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/ladder/ladder.h"

int main(int argc, char** argv) {
    std::string folder = ladder::shelf_for_this_build(TOONWERK_BINARY_DIR "/ladder_tapes", "tapes");
    std::vector<const ladder::Rung*> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (const auto* r = ladder::find_rung(a))
            chosen.push_back(r);
        else if (i == 1)
            folder = a;
        else {
            std::fprintf(stderr, "no rung %s\n", a.c_str());
            return 2;
        }
    }
    if (chosen.empty())
        for (const auto& r : ladder::rungs()) chosen.push_back(&r);
    try {
        ladder::Shelf shelf(folder, TOONWERK_CORPUS_DIR);
        for (const auto* r : chosen)
            for (const auto& program : ladder::ladder_programs()) {
                const std::string speed =
                    !r->deck_speed
                        ? ""
                        : "  (read with --speed " + std::to_string(int(*r->deck_speed)) + ")";
                std::printf("%s  %s %s%s\n", shelf.tape(*r, program).c_str(), r->kind.c_str(),
                            r->level.c_str(), speed.c_str());
            }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
