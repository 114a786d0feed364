// Measuring the ladders: both readers on every tape of the chosen rungs, spread over threads.
#pragma once

#include <string>
#include <vector>

#include "tools/ladder/ladder.h"
#include "tools/ladder/readers.h"

namespace ladder {

struct Outcome {
    const Rung* rung = nullptr;
    std::string program;
    Reading ours;
    Reading modem;
    double ours_s = 0;   // wall-clock seconds of our reading
    double modem_s = 0;  // and of minimodem's
    double frames = 0;   // the tape's sample frames
    double tape_s = 0;   // and its playing time
};

// Every (rung, program) pair in table order; `threads` 0 = one per processor.
std::vector<Outcome> measure(Shelf& shelf, const std::vector<const Rung*>& chosen,
                             unsigned threads = 0);

}  // namespace ladder
