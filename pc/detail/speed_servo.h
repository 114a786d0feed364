// The deck's speed: how fast the head runs through the recording, as a factor of the
// recording's own rate (1: as recorded; 1.1: 10 % faster, every edge comes 1/1.1 as late).
//
// Fixed, it is a deck's pitch control. Following the tape (the servo), it is the tape's own
// speed, measured from the comparator's edges, so that the program sees nominal timing
// however fast the recording was made or digitised: r is the tape's short half-wave (2400 Hz)
// over its nominal length T (208.3 us, rate / 4800 frames), and the head runs at r.
//
//   - Lock on a leader: when the last 64 half-waves differ by less than 1.5 : 1 (data always
//     holds long and short ones) and their mean lies within the servo's range, r is that
//     mean (looked at every 16 half-waves).
//   - Tracking (wow, drift): r is the time the recent half-waves took over what they count
//     in T (a short one, 0.5 .. 1.5 r T, counts 1; a long one, 1.5 .. 2.9 r T, counts 2),
//     each half-wave weighing 1 % less than the next: a time constant of 100 half-waves,
//     about 30 ms of signal, which follows 3 % of wow at 1 Hz. Time over count, not the
//     mean of each half-wave's own ratio: filters move the edge between two tones (the short
//     half-wave beside it longer, the long one shorter, on a worn head by a third of T),
//     which moves no other edge, so it hardly changes the time of a stretch, but would pull
//     a mean of ratios aside. Hence also the wide kinds: a half-wave left out would take
//     its share of the shift with it. A half-wave counts only between two others of a kind
//     (hiss now and then crosses at a length that falls into one).
//   - r stays within 0.65 .. 1.6 (tapes 35 % fast to 37 % slow), and the tracking within
//     5 % of the last leader's speed, and at 1 before the first leader: hiss, whose
//     crossings mostly fall into one kind or the other, cannot pull it further than that.
//     (Hiss played 10 % slow before a leader looked like a leader to the receiver.)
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
    static constexpr double k_forget = 0.99;  // per half-wave of the tracking
    static constexpr double k_min = 0.65;
    static constexpr double k_max = 1.6;
    static constexpr double k_dead_band = 0.015;
    static constexpr int k_lock_every = 16;  // half-waves
    static constexpr int k_lock_groups = 4;  // the window: 64 half-waves
    static constexpr double k_lock_spread = 1.5;
    static constexpr double k_track_range = 0.05;  // around the leader's speed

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
    void set_tracking(double r, double range);

    bool follow_ = false;
    double fixed_ = 1.0;
    double t_per_fine_ = 1.0;  // one fine unit in nominal short half-waves
    double r_ = 1.0;
    std::optional<std::uint64_t> last_edge_;

    // The tracking's sums, each half-wave weighted k_forget times the next: time (in T) and
    // count (short half-waves 1, long ones 2).
    double time_ = 0.0, count_ = 0.0;
    double lowest_ = 1.0, highest_ = 1.0;  // r's range from the last leader
    double before_ = 0.0;                  // the half-wave before the newest
    std::array<int, 2> kinds_{};           // the kinds of the two before the newest, oldest first
    // The kinds of half-wave, in T, at r as it was at the last 16th half-wave (so that the
    // kinds do not wait for the newest r).
    struct Bounds {
        double short_from, long_from, long_to;
    };
    Bounds bounds_{};

    // The leader lock's window, as four groups of 16 half-waves.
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
