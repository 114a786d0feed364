// The band-pass with a treble equaliser. A worn or misaligned head (and many a cheap
// recorder) loses treble: after a 4-pole low-pass at 1600 Hz the 2400 Hz half-waves are some
// 16 dB weaker than the 1200 Hz ones, and the one after a 1200 Hz bit no longer crosses zero.
//
// The filter is h0 + g h1: h0 the band-pass (700 .. 4000 Hz, linear phase), h1 a tilt of the
// same length and delay (h0's response times (f - 1200) / 1200: 0 at 1200 Hz, +1 at 2400 Hz),
// so g lifts 2400 against 1200 Hz by 1 + g without moving either in time. g follows the tape:
// from the half-waves of the unequalised output, the mean level of the long (1200 Hz) ones
// against that of the short (2400 Hz) ones, g = clamp(long / short - 1.15, 0, 5); on a tape
// without treble loss the two are alike and g stays 0. g is set per block of 512 samples from
// the half-waves up to one block ahead, so that the first bytes after a leader (which holds no
// 1200 Hz) are already equalised: the output runs one block behind the input.
//
// The levels are compared run by run: the half-waves of one tone in a row make a run, and each
// run's level is set against that of the run of the other tone before it, both pair members
// entering their means with the same weight. A level that falls or rises (a level control
// pumping, a fade) then moves both sides of every pair alike and leaves the ratio as it was;
// two means that each follow their own half-waves would lag the change differently (the short
// half-waves come twice as often) and lift the treble of a tape that has lost none.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc/detail/front_end/course.h"
#include "pc/detail/front_end/fir.h"
#include "pc/detail/front_end/work_buffer.h"

namespace pc::detail::front_end {

class TrebleEqualiser {
public:
    static constexpr std::size_t k_block = 512;

    void design(std::uint32_t rate_hz);
    // Takes the next input samples; appends the outputs of every block that is complete and
    // has its look-ahead.
    void push(std::span<const float> x, std::vector<float>& y);
    // The end of the input: appends what is left.
    void flush(std::vector<float>& y);
    float gain() const { return gain_; }
    // Writes the part's course (see course.h).
    void write_course(Course& c) const;

private:
    // The tones of half-waves: too short or too long for either is none.
    enum class Tone : std::uint8_t { none, short_wave, long_wave };
    struct Run {
        Tone tone = Tone::none;
        float level = 0.0f;  // mean |y0| of its last half-waves
        int count = 0;       // half-waves in it
        std::int64_t begin = 0, end = 0;  // samples measured
    };

    void measure(std::size_t from);
    void learn_half_wave(std::int64_t samples);
    void end_run();
    void release(std::size_t count, std::vector<float>& y);
    void update_gain();

    CentredFir band_, tilt_;
    std::uint32_t designed_hz_ = 0;  // the rate band_ and tilt_ were designed for
    std::vector<float> y0_;  // outputs not yet released
    // The inputs from half a filter before the first of them on (the tilt is applied only
    // while g is not 0), and a work buffer for it.
    std::vector<float> x_;
    WorkBuffer<std::vector<float>> y1_;
    bool primed_ = false;
    float half_wave_ = 0.0f;                                       // a 2400 Hz half-wave in samples
    float short_from_ = 0.0f, long_from_ = 0.0f, long_to_ = 0.0f;  // half-wave classes
    float gain_ = 0.0f;
    // The half-waves of the unequalised output: a comparator with a hysteresis of a tenth
    // of the recent peak.
    bool high_ = false;
    float peak_ = 0.0f, peak_release_ = 0.0f;  // release per chunk of 16
    std::int64_t index_ = 0;                   // of the next sample to measure
    std::int64_t start_ = -1;                  // where the current half-wave started
    float sum_ = 0.0f;                         // of |y0| over it
    Run run_;                       // the run going on
    Run last_short_, last_long_;    // the last complete run of each tone
    float level_short_ = 0.0f, level_long_ = 0.0f;  // means over the pairs of runs
    int pairs_ = 0;
    bool fresh_ = false;  // a steady tone came: the next pair starts the means afresh
};

}  // namespace pc::detail::front_end
