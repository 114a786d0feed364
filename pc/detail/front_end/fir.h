// Linear-phase FIR filters with a centred output: output sample j lies at input position
// j * step (step 1 or 2), so filtering moves no edge in time. The first input sample is
// repeated before the start (the filter starts settled, without a thump from a DC level).
//
// Filters hold the input they still need between blocks; a block in gives all outputs whose
// inputs are complete. Symmetric taps are folded (one multiply per pair), and the loop over
// output samples has a fixed order of additions, so it vectorises and gives the same values
// on every machine (the front end is compiled without fused multiply-add contraction).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc/detail/front_end/course.h"
#include "pc/detail/front_end/work_buffer.h"

namespace pc::detail::front_end {

class CentredFir {
public:
    // `taps`: odd length, symmetric; `step` 1 (filter) or 2 (decimate by two).
    void design(std::vector<float> taps, int step);
    void reset();
    // Appends to `out` every output whose inputs are now complete.
    void push(std::span<const float> in, std::vector<float>& out);
    // Step 1 only, without state: y[j] for centres x[0 .. count), which must have `half_length`
    // valid samples on either side.
    void apply(const float* x, std::size_t count, float* y) const;
    // Inputs after an output sample that it needs (the filter's look-ahead, input samples).
    int half_length() const { return half_; }
    int step() const { return step_; }
    // Writes the part's course (see course.h).
    void write_course(Course& c) const;

private:
    std::vector<float> centre_and_pairs_;  // taps[half], then taps[half + k] for k = 1..half
    std::vector<int> pair_offsets_;        // the k whose tap is not zero
    int half_ = 0;
    int step_ = 1;
    bool primed_ = false;
    std::int64_t next_centre_ = 0;  // input index of the next output's centre
    std::int64_t buf_first_ = 0;    // input index of buf_[0]
    std::vector<float> buf_;
    WorkBuffer<std::vector<float>> even_, odd_;  // a 2:1 stage's inputs, split
    WorkBuffer<std::vector<const float*>> lo_, hi_;
};

// The 2:1 half-band stages of the decimation: 7 taps where the band to keep (up to 3.6 kHz)
// lies under 0.08 of the stage's input rate (-55 dB above 0.42 of it), else 15 taps
// (-52 dB above 0.34 of it).
std::vector<float> half_band_taps(std::uint32_t input_rate_hz);

// The band-pass for the band that carries 1200 and 2400 Hz: a Hamming-windowed ideal
// band-pass of 41 taps from 700 to 4000 Hz (the upper edge at most 0.45 of the rate): the hum
// and DC below and the hiss above are gone, 1200 to 3000 Hz pass flat. Every band limit moves
// the edges next to a tone change a little (the filter smooths the frequency step), and so
// eats the receiver's speed margin: an upper edge at 3200 Hz cost the +12 % tape, 4500 Hz
// gains nothing more, and a lower edge under 700 Hz or longer filters lose noise margin.
std::vector<float> band_pass_taps(std::uint32_t rate_hz);
// The treble equaliser's tilt of the same length and delay: the band-pass's response times
// (f - 1200) / 1200, 0 at 1200 Hz and +1 at 2400 Hz (frequency sampling, Hamming window).
std::vector<float> tilt_taps(std::uint32_t rate_hz);

}  // namespace pc::detail::front_end
