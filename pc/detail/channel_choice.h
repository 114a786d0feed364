// Which track of a recording of several tracks the deck plays: the one that carries the tape
// signal.
//
// A stereo (or multitrack, up to 8) tape image may hold the signal on one track only (the other silent, hissing or
// holding another recording), the same signal on both (a mono recording on a stereo deck), or
// the signal moving from one track to the other (programs recorded at different times). With
// `automatic` the deck measures, per stretch of 80 ms of the recording (over its first 20 ms:
// plenty for tones, at a quarter of the cost; the choice holds from there for 80 ms, the same
// whatever blocks the deck reads), each track's energy in the band of the two tones (a band-pass
// around 1700 Hz, 1200 .. 2400 Hz and a margin for tape speed) and how alike the two tracks are
// there (their correlation at lag 0). A track's tones are its energy in the band weighted by the
// band's share of everything above the hum, so that hiss, which spreads over the whole band, counts
// for little however loud it is:
//
//   - the two tracks with the strongest tones carry it in phase (correlation >= 0.9, the weaker
//     at least half the stronger's energy): the mix of the two, which also averages their
//     noise;
//   - else the track with the stronger tones; another track takes over only when its tones
//     are 4 times (6 dB) as strong, so that a choice does not flap between comparable tracks;
//   - a stretch without any signal (both tracks under -100 dBFS in the band) keeps the choice.
//
// An inverted or azimuth-shifted second track (correlation well under 0.9) is not mixed in:
// it would cancel or smear the crossings. `left`, `right` and `mix` are fixed choices (of the
// first two tracks).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/tape_deck.h"

namespace pc::detail {

// One track (`second` < 0) or the mix of two.
struct Track {
    int first = 0;
    int second = -1;
    bool mixed() const { return second >= 0; }
    bool operator==(const Track&) const = default;
};

class ChannelChoice {
public:
    static constexpr double k_stretch_s = 0.080;
    static constexpr double k_sample_s = 0.020;         // measured at the start of each stretch
    static constexpr double k_band_centre_hz = 1697.0;  // between 1200 and 2400 Hz
    static constexpr double k_band_octaves = 1.5;       // about 1000 .. 2850 Hz
    static constexpr double k_in_phase = 0.9;           // correlation to mix
    static constexpr double k_out_of_phase = 0.8;       // correlation to stop mixing
    static constexpr double k_mix_balance = 0.5;        // weaker / stronger energy to mix
    static constexpr double k_unmix_balance = 0.3;      // ... to stop mixing
    static constexpr double k_switch_ratio = 4.0;       // the other track's energy to switch
    static constexpr double k_floor_rms = 1e-5;         // -100 dBFS in the band
    static constexpr double k_wide_from_hz = 400.0;     // hum and DC left out
    static constexpr int k_max_tracks = 8;

    // A new recording at `rate_hz`; `mode` as the user chose it.
    void reset(std::uint32_t rate_hz, ChannelSelect mode);
    // Playing goes on elsewhere (after a seek): the measurement starts over, the choice stays.
    void restart();

    // Writes `frames` frames of the track in use to `out`, from `in` with `stride` (>= 2)
    // interleaved channels (at most k_max_tracks), of which the first two are left and right.
    void pick(const float* in, std::size_t stride, std::size_t frames, float* out);

    Track track() const { return track_; }

private:
    struct Coefficients {  // biquad: b0, b1, b2, a1, a2 (a0 = 1)
        float c[5];
    };
    struct State {
        float z[2] = {0.0f, 0.0f};
    };
    struct Stretch {
        std::array<double, k_max_tracks> band{};  // energy in the band
        std::array<double, k_max_tracks> wide{};  // above the hum
        // Products of two tracks in the band, track i < j at i * k_max_tracks + j.
        std::array<double, k_max_tracks * k_max_tracks> product{};
        std::size_t frames = 0;  // measured
        std::size_t played = 0;  // of the stretch
    };

    void measure(const float* in, std::size_t stride, std::size_t frames);
    void decide(std::size_t tracks);
    double correlation(int a, int b) const;
    bool in_phase(int a, int b) const;
    void copy(const float* in, std::size_t stride, std::size_t frames, float* out) const;

    ChannelSelect mode_ = ChannelSelect::left;
    Track track_{};
    bool decided_ = false;  // a stretch with signal has been seen
    std::size_t stretch_frames_ = 0;
    std::size_t sample_frames_ = 0;
    Coefficients band_{}, wide_{};
    std::array<State, 2 * k_max_tracks> filters_{};  // band, wide per track
    Stretch stretch_;
};

}  // namespace pc::detail
