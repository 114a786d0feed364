// The degradations of a recording that sox has no effect for, on float samples: white noise
// at a given signal-to-noise ratio, mains hum, dropouts, wow and flutter, a signal in one
// channel of a stereo file, and a hard-limited (square) signal. Every one is deterministic:
// the noise comes from a fixed seed, so a rung's tape is the same on every run.
#pragma once

#include <cstdint>

#include "tools/ladder/sound.h"

namespace ladder {

// Gaussian white noise over the whole band (0 .. rate / 2) whose power is the signal's
// mean-square power over `snr_db`; then the peak is brought back to 0.99 if it went beyond,
// as a digitiser's level setting would (the ratio stays).
void add_white_noise(Sound& s, double snr_db, std::uint32_t seed = 1);

// A sine of `hz` whose amplitude is the signal's peak times 10^(level_db / 20), with the same
// peak limit as above.
void add_hum(Sound& s, double level_db, double hz = 50.0);

// Every `period_s` from `first_s` on, the level falls by `depth_db` for `length_s`, with
// raised-cosine slopes of 1 ms on either side (a head losing contact with the tape).
void add_dropouts(Sound& s, double length_s, double depth_db, double period_s = 1.0,
                  double first_s = 0.37);

// From `at` (a fraction of the sound) on, the level falls (or rises) by `db` over `ramp_s`,
// linearly in amplitude, and stays there (a partial dropout, a head losing contact).
void add_level_step(Sound& s, double db, double ramp_s, double at = 0.75);

// The gain swings between 0 dB and `low_db` (negative) at `hz`, as a raised cosine (a
// recorder's automatic level control pumping).
void add_pumping(Sound& s, double low_db, double hz);

// Clicks: at random moments (`per_second` on average, a fixed seed) 1 to 3 samples set to
// +-`amplitude`, of either sign.
void add_clicks(Sound& s, double per_second, double amplitude, std::uint32_t seed = 2);

// The tape speed varies sinusoidally by +-`depth` (0.03 = 3 %) at `rate_hz`: the sound is read
// at the positions the varying speed gives, with cubic interpolation.
void add_speed_wobble(Sound& s, double depth, double rate_hz);

// Overdriven: the level raised by `drive_db`, then hard-clipped at full scale.
void overdrive(Sound& s, double drive_db);

// A stereo file with the (mono) signal in one channel and digital silence in the other.
Sound one_channel_of_stereo(const Sound& mono, bool right);
// A file of `channels` channels with the (mono) signal in channel `index` (from 0) and digital
// silence in the others (a multitrack digitiser's).
Sound one_channel_of(const Sound& mono, int channels, int index);

// Each sample becomes +-amplitude by its sign (a comparator's output sampled at the file's
// rate); zero stays zero.
void hard_limit(Sound& s, double amplitude);

}  // namespace ladder
