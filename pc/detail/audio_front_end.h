// The cassette interface's input stage, as a real interface builds it:
//
//   tape signal -> AC coupling -> comparator with hysteresis -> input bit
//                  (high-pass)     level = potentiometer
//
// The coupling capacitor removes any DC offset and very low frequencies, so that an ordinary
// recording switches the comparator around its centre whatever its level or polarity. The
// hysteresis follows the signal's peak level (an eighth of it, never less than a small floor),
// so that neither a quiet recording nor tape hiss on a loud one needs fiddling.
//
// It works on blocks of decoded samples and reports where the comparator switches, as
// positions in 1/65536 sample (linear interpolation between the two samples around the
// crossing). It keeps the filtered block so that the comparator can be run again over it when
// the potentiometer moves.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pc::detail {

inline constexpr int k_frac_bits = 16;  // sub-sample resolution of edge positions
inline constexpr std::uint64_t k_frac_one = std::uint64_t{1} << k_frac_bits;

class AudioFrontEnd {
public:
    static constexpr double k_coupling_hz = 150.0;     // high-pass corner
    static constexpr double k_peak_release_s = 0.020;  // peak follower's decay time constant
    static constexpr float k_hysteresis_fraction = 0.125f;
    static constexpr float k_hysteresis_floor = 0.002f;  // about -54 dBFS
    static constexpr std::size_t k_chunk = 32;           // samples per peak-follower step

    // New sample rate, and the filter state of an uncharged capacitor (start, after a seek).
    // The comparator keeps its output.
    void reset(std::uint32_t rate_hz);
    void set_level(float level) { level_ = level; }
    float level() const { return level_; }

    // Filters a block that starts at frame `first_frame` and appends the comparator's edges.
    void process(std::span<const float> in, std::uint64_t first_frame,
                 std::vector<std::uint64_t>& edges);
    // Runs the comparator again over the kept block from `from_frame` on, starting in `state`
    // (after the level changed); appends the edges. Frames before the block are skipped.
    void rerun(std::uint64_t from_frame, bool state, std::vector<std::uint64_t>& edges);

    // The comparator output after the data processed so far.
    bool state() const { return state_; }
    void set_state(bool state) { state_ = state; }
    // The input has gone silent (end of tape): the comparator settles where a zero input
    // leaves it. Returns the new state.
    bool settle_silent();

private:
    void compare(std::size_t from, std::vector<std::uint64_t>& edges);

    float coupling_ = 0.0f;       // high-pass coefficient
    float chunk_release_ = 0.0f;  // peak follower's decay per chunk
    float level_ = 0.0f;
    bool primed_ = false;  // false until the first sample after a reset
    float x_prev_ = 0.0f;
    float y_prev_ = 0.0f;
    float peak_ = 0.0f;
    bool state_ = false;

    // The block kept for a rerun: filtered samples and the hysteresis of each chunk.
    std::uint64_t block_first_ = 0;
    float before_block_ = 0.0f;  // filtered sample just before the block
    bool before_valid_ = false;
    std::vector<float> filtered_;
    std::vector<float> hysteresis_;
};

}  // namespace pc::detail
