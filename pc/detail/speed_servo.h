// The deck's speed: how fast the head runs through the recording, as a factor of the
// recording's own rate (1: as recorded; 1.1: 10 % faster, every edge comes 1/1.1 as late).
//
// Fixed, it is a deck's pitch control. Following the tape (the servo), it is the tape's own
// speed, measured from the comparator's edges, so that the program sees nominal timing
// however fast the recording was made or digitised: r is the tape's short half-wave (2400 Hz)
// over its nominal length T (208.3 us, rate / 4800 frames), and the head runs at r.
//
//   - Lock on a leader: when the last 64 half-waves differ by less than 1.3 : 1 and their
//     mean lies within the servo's range, r is that mean (looked at every 16 half-waves).
//   - Tracking (wow, drift): a half-wave whose neighbours are of its own kind, short
//     (0.75 .. 1.3 r T) or long (1.6 .. 2.5 r T, one 1200 Hz half-wave: 2 r T), moves r by
//     1/100 of its deviation: a time constant of about 40 ms of signal, which follows 3 %
//     of wow at 1 Hz. Half-waves next to a change of tone are not used: band filters move
//     the edges there (one half-wave longer, the other shorter), which would pull r aside.
//   - r stays within 0.65 .. 1.5 (tapes 35 % fast to 50 % slow).
//   - Within 1.5 % of 1 the head runs exactly as recorded: a clean tape plays as it would
//     at a fixed speed of 0, edge for edge. (The program's own recordings come out up to
//     0.9 % off nominal, by the timing of its loops; the receiver does not notice so little.)
//
// Everything else (noise, silence, hum) leaves r where it is. The servo sees each edge once,
// in time order, as the front end decides it, a block ahead of the head; the speed it gives
// for an edge holds until the next edge.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pc::detail {

class SpeedServo {
public:
    static constexpr double k_gain = 0.01;
    static constexpr double k_min = 0.65;
    static constexpr double k_max = 1.6;
    static constexpr double k_dead_band = 0.015;
    static constexpr int k_lock_every = 16;  // half-waves
    static constexpr int k_lock_groups = 4;  // the window: 64 half-waves
    static constexpr double k_lock_spread = 1.3;

    // A new tape at `rate_hz`: a fixed deviation in percent (-50 .. 50), or none to follow
    // the tape (starting at nominal speed).
    void reset(std::uint32_t rate_hz, std::optional<double> percent);
    // Decoding starts again elsewhere (winding): the half-waves seen are forgotten, the speed
    // is kept.
    void restart();

    // The comparator switches at fine position `pos` (1/65536 frame, ascending). Returns the
    // head's speed factor from this edge on.
    double after_edge(std::uint64_t pos);
    // The head's speed factor now.
    double factor() const;
    // The tape speed the servo has found (1 when it does not follow the tape).
    double tape_speed() const { return r_; }

private:
    int kind(double half_wave) const;
    void track(double half_wave);
    void lock(double half_wave);
    void look_at_window();
    void set_bounds();

    bool follow_ = false;
    double fixed_ = 1.0;
    double t_per_fine_ = 1.0;  // one fine unit in nominal short half-waves
    double r_ = 1.0;
    // The kinds of half-wave, in T, at r as it was at the last 16th half-wave (so that the
    // kinds do not wait for the newest r).
    struct Bounds {
        double short_from, short_to, long_from, long_to;
    };
    Bounds bounds_{};

    std::optional<std::uint64_t> last_edge_;
    double before_ = 0.0;         // the half-wave before the newest
    std::array<int, 2> kinds_{};  // the kinds of the two before the newest, oldest first
    struct Group {
        double least = 1e300, greatest = 0.0, sum = 0.0;
        int count = 0;
    };
    Group filling_;
    std::array<Group, k_lock_groups> groups_{};
    int groups_filled_ = 0;
    int next_group_ = 0;
};

}  // namespace pc::detail
