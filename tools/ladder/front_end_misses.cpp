// The tapes of the ladders that the deck's current front end (band-pass, envelope-relative
// comparator dated at zero crossings, edge decisions; no speed servo) does not read exactly, as
// measured with bench/ladder_bench. The ladder test lets exactly these fail; when a front end reads
// one, the benchmark calls its entry stale and it comes out of this list.
#include "tools/ladder/ladder.h"

namespace ladder {

const std::vector<KnownMiss>& front_end_misses() {
    static const std::vector<KnownMiss> list{
        // Noise at the signal's power: half-waves lose their shape.
        {"noise_0dB", {}},
        // A worn head beyond what the treble equaliser lifts.
        {"lowpass_1300Hz", {}},
        // MP3 at 32 kbit/s.
        {"mp3_32kbps", {}},
        // Clicks spread by a low-pass over a sine tape: where a bump meets a half-wave's slope
        // it moves the crossing (by up to 0.15 ms) without a residual that stands out from
        // the tones, and the click limiter lets it pass.
        {"clicks_20_lowpass_3000Hz", {}},
    };
    return list;
}

}  // namespace ladder
