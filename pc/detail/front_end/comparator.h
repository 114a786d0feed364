// The comparator behind the band-pass, with its level set by the signal's envelope.
//
// Envelope: the peak of |y| per chunk of 16 samples, followed across chunks with a 30 ms
// release, so the level follows a recording from -85 dBFS to clipping. It looks two chunks
// ahead (about the band-pass's half length), so that the filter's pre-echo before a tone
// starts stays under the hysteresis, as its after-ring does under the release.
//
// Hysteresis relative to that envelope (5 % of it, at least 5e-6, under one 16-bit step):
// noise between the half-waves stays under it and makes no edge. It is kept small on purpose:
// a larger one misses noisy half-waves whose peak dips under it.
//
// Zero-crossing timing: a threshold crossing would delay 1200 and 2400 Hz edges differently
// (by asin(h / A) / 2 pi f). The comparator switches at the threshold but dates the edge at
// the zero crossing of the half-wave it leaves: among the zero crossings since the signal was
// last beyond the opposite threshold (within three half-waves of 2400 Hz) the middle one,
// placed by interpolation between its two samples (linear, refined on a cubic).
//
// The potentiometer shifts the comparator's zero by a fraction of the envelope (full turn:
// twice the signal's peak), so it still moves the level whatever the recording's volume.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/detail/front_end/course.h"

namespace pc::detail::front_end {

// A raw edge: its position in 1/65536 sample at the processing rate, and the peak |y| of the
// half-wave that it ends.
struct RawEdge {
    std::int64_t fine;
    float peak;
};

class Comparator {
public:
    static constexpr std::int64_t k_chunk = 16;
    static constexpr std::int64_t k_ahead_chunks = 2;
    static constexpr double k_release_s = 0.030;
    static constexpr float k_hysteresis_fraction = 0.05f;
    static constexpr float k_hysteresis_floor = 5e-6f;
    static constexpr float k_level_scale = 2.0f;       // potentiometer at 1: twice the envelope
    static constexpr float k_level_env_floor = 1e-4f;  // the knob still works in silence

    void reset(std::uint32_t rate_hz);
    void set_level(float level) { level_ = level; }
    bool state() const { return state_; }
    void set_state(bool s) { state_ = s; }

    // Takes the next samples `y` and appends the edges it switches at (it compares up to two
    // chunks behind the newest sample).
    void process(std::span<const float> y, std::vector<RawEdge>& out);
    // The end of the input: compares what is left.
    void flush(std::vector<RawEdge>& out);
    // Every edge still to come lies after this position (fine units).
    std::int64_t frontier() const;
    // The chunk of a sample, and the mean |y| over chunks [from, to) as far as they are known
    // (a chunk stays known for a while after it is compared); the number of known chunks.
    static std::int64_t chunk_of(std::int64_t fine) { return (fine >> 16) / k_chunk; }
    float mean_level(std::int64_t from, std::int64_t to) const {
        from = std::max(from, chunk_base_);
        to = std::min(to, chunks_known());
        if (to <= from) return 0.0f;
        float sum = 0.0f;
        for (std::int64_t c = from; c < to; ++c)
            sum += chunk_mean_[static_cast<std::size_t>(c - chunk_base_)];
        return sum / static_cast<float>(to - from);
    }
    std::int64_t chunks_known() const {
        return chunk_base_ + static_cast<std::int64_t>(chunk_mean_.size());
    }
    // The first chunk still known.
    std::int64_t first_chunk_known() const { return chunk_base_; }
    // With no more input the comparator rests where the potentiometer leaves a silent input.
    bool settle_silent();
    // Writes the part's course (see course.h). Its present is the count of samples taken
    // (for a mirror, which takes none, the index it follows); chunks go in as their first
    // sample.
    void write_course(Course& c) const;

    // What the edge decisions see of the comparator after a call, so that they can run
    // behind it (on another thread) with a mirror: a comparator that compares nothing but,
    // following the progress of the one that does, answers frontier(), state(),
    // chunks_known() and mean_level() as that one did at the same point.
    struct Progress {
        std::int64_t index, anchor, chunk_base;
        bool state;
    };
    Progress progress() const { return {index_, anchor_, chunk_base_, state_}; }
    // The mean |y| of the chunks from `from` (at least the first still known) on.
    void means_since(std::int64_t from, std::vector<float>& out) const {
        for (std::int64_t c = std::max(from, chunk_base_); c < chunks_known(); ++c)
            out.push_back(chunk_mean_[static_cast<std::size_t>(c - chunk_base_)]);
    }
    // The mirror takes the progress of a call, with the means of the chunks that became
    // known in it.
    void follow(const Progress& p, std::span<const float> new_means) {
        index_ = p.index;
        anchor_ = p.anchor;
        state_ = p.state;
        chunk_mean_.insert(chunk_mean_.end(), new_means.begin(), new_means.end());
        const std::int64_t drop = std::min<std::int64_t>(
            p.chunk_base - chunk_base_, static_cast<std::int64_t>(chunk_mean_.size()));
        if (drop > 0) chunk_mean_.erase(chunk_mean_.begin(), chunk_mean_.begin() + drop);
        chunk_base_ = p.chunk_base;
    }

private:
    // What dates an edge, taken at its switch; the dates are worked out together after the
    // samples are compared, four at a time, where their divisions overlap instead of holding
    // up the loop. One lane per edge, the edges of the call in the order of their slots in
    // the output from `first_slot` on.
    struct Datings {
        static constexpr std::size_t k_batch = 64;  // dated when full, at the latest
        enum Mode : std::int32_t { threshold_crossing, zero_crossing, refined_zero_crossing };
        std::array<std::int64_t, k_batch> base;  // the sample before the crossing
        // Either side of the zero crossing, or of the threshold crossing; the threshold;
        // samples base - 1 .. base + 2 as compared, for the refinement.
        std::array<float, k_batch> before, after, threshold, y0, y1, y2, y3;
        std::array<std::int32_t, k_batch> mode;
        std::size_t count = 0, first_slot = 0;
    };
    void compare_chunk(std::vector<RawEdge>& out);
    void add_chunk(const float* x);
    static std::int64_t date(const Datings& d, std::size_t i);
    void date_edges(std::vector<RawEdge>& out);
    void switch_at(std::int64_t i, float prev, float cur, float threshold,
                   std::vector<RawEdge>& out);

    float release_ = 0.0f;
    std::int64_t window_ = 0;  // how far back an edge may be dated (samples)
    float level_ = 0.0f;
    float offset_ = 0.0f;  // the potentiometer's shift in the current chunk
    bool state_ = false;
    std::int64_t index_ = 0;  // index of the next sample to compare
    float prev_ = 0.0f;       // u of the sample before it
    bool primed_ = false;
    float envelope_ = 0.0f;
    float half_wave_peak_ = 0.0f;
    std::int64_t anchor_ = -1;  // last sample beyond the opposite threshold
    // Zero crossings since (index of the later sample), the first crossing_count_ of them;
    // room for those kept in a stretch near zero and one chunk more, and one to write ahead.
    static constexpr std::size_t k_crossings_kept = 64;
    std::array<std::int64_t, k_crossings_kept + k_chunk + 1> crossings_{};
    std::size_t crossing_count_ = 0;
    struct Around {  // the samples either side of a zero crossing
        float before, after;
    };
    std::array<Around, k_crossings_kept + k_chunk + 1> crossing_values_{};
    // Samples not yet compared (from index_ on, at `first`), with some before them for the
    // datings' refinement; and per-chunk peak and mean |y| from chunk_base_ on.
    struct Pending : std::vector<float> {
        static constexpr std::size_t k_kept_before = 64;
        std::size_t first = 0;

        Pending() = default;
        // A copy takes only the samples before `first` that are kept.
        Pending(const Pending& from) : std::vector<float>() { copy(from); }
        Pending(Pending&&) noexcept = default;
        Pending& operator=(const Pending& from) {
            if (this != &from) copy(from);
            return *this;
        }
        Pending& operator=(Pending&&) noexcept = default;
        ~Pending() = default;

    private:
        void copy(const Pending& from) {
            const std::size_t before = std::min(from.first, k_kept_before);
            assign(from.begin() + static_cast<std::ptrdiff_t>(from.first - before), from.end());
            first = before;
        }
    };
    Pending pending_;
    std::vector<float> chunk_peak_, chunk_mean_;
    std::int64_t chunk_base_ = 0;
    Datings datings_;  // of the edges switched in this call
};

}  // namespace pc::detail::front_end
