// The band-pass smooths the step from one tone to the other, and so moves every edge between
// a long (1200 Hz) and a short (2400 Hz) half-wave into the long one: by 17 us on a square
// wave, 36 us on a sine-wave recording, enough at 20 % tape speed to make a pair of short
// half-waves next to a long one look long to the receiver. The shift is measured on the tape
// itself, as the excess of a short half-wave beside a long one over a short one between
// short ones (running means), and every such edge is moved back by it. Edges elsewhere pass
// unchanged; an edge waits for the half-wave after it (at most 3.5 short half-waves, then it
// passes as it is).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pc::detail::front_end {

class ToneChangeTiming {
public:
    void reset(std::uint32_t rate_hz);
    // Takes decided edges (fine positions, ascending); appends the edges it has settled.
    void take(std::span<const std::int64_t> in, std::vector<std::int64_t>& out);
    // No edge before `decided` (fine) is still to come: settles a waiting edge whose next
    // half-wave has grown too long to be a tone's, or (with `final`) any.
    void advance(std::int64_t decided, bool final, std::vector<std::int64_t>& out);
    // Every edge still to come lies at or after this position.
    std::int64_t frontier(std::int64_t decided) const;
    std::int64_t shift() const { return shift_; }

private:
    enum class Kind { none, short_wave, long_wave };
    Kind kind(std::int64_t length) const;
    void settle(std::int64_t next, std::vector<std::int64_t>& out);
    void learn(Kind before, Kind here, Kind after, std::int64_t length);

    std::int64_t t_fine_ = 0;      // a 2400 Hz half-wave at nominal speed
    std::int64_t short_fine_ = 0;  // the tape's short half-wave (running mean)
    std::int64_t shift_ = 0;       // the measured shift (fine)
    std::int64_t max_shift_ = 0;
    double mean_inner_ = 0.0, mean_beside_ = 0.0;  // short half-waves, in fine units
    double spread_ = 0.0;                          // mean deviation of the inner ones
    int count_inner_ = 0, count_beside_ = 0;
    int inner_run_ = 0;
    // The last edges: e[1] before the waiting one e[2] (raw positions; e[0] is not used).
    std::int64_t e_[3] = {-1, -1, -1};
    int have_ = 0;
    Kind before_ = Kind::none;  // of the half-wave ending at e[1]
    std::int64_t last_out_ = -1;
};

}  // namespace pc::detail::front_end
