// The tapes of the ladders that the deck's current front end (AC coupling, a peak follower
// and a comparator with a fixed hysteresis floor) does not read exactly, as measured with
// bench/ladder_bench. The ladder test lets exactly these fail; when a front end reads one,
// the benchmark calls its entry stale and it comes out of this list.
#include "tools/ladder/ladder.h"

namespace ladder {

const std::vector<KnownMiss>& front_end_misses() {
    static const std::vector<KnownMiss> list{
        // A hysteresis of about one noise sigma: noise re-crosses at the zero crossings.
        {"noise_15dB", {}},
        {"noise_10dB", {}},
        {"noise_6dB", {}},
        {"noise_3dB", {}},
        {"noise_0dB", {}},
        // The weak 2400 Hz half-wave after a 1200 Hz bit falls under the hysteresis.
        {"lowpass_1600Hz", {}},
        {"lowpass_1300Hz", {}},
        // The fixed hysteresis floor (-54 dBFS) lies above the signal.
        {"quiet_55dBFS", {}},
        {"quiet_70dBFS", {}},
        {"quiet_85dBFS", {}},
        // No speed servo: the receiver's fixed thresholds hold from about -20 to +12 %.
        {"speed_auto_minus25", {}},
        {"speed_auto_plus15", {}},
        {"speed_auto_plus20", {}},
        {"speed_auto_plus25", {}},
        {"speed_0_plus12", {"CSMEZIRA", "KCTETRIS"}},
        // Hum at four times the signal's amplitude, dropouts to a tenth of it, MP3 at 32 kbit/s.
        {"hum_plus12dB", {}},
        {"dropout_20dB", {}},
        {"mp3_32kbps", {}},
        // The automatic channel choice takes the left channel for now.
        {"stereo_right", {}},
        // An edge between two decoded blocks is delivered at the block boundary, late.
        {"square_8kHz", {}},
    };
    return list;
}

}  // namespace ladder
