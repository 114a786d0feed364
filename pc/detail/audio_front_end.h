// The cassette interface's input stage: turns the decoded samples of the tape signal into the
// comparator's edges, conditioned the way a good analogue front end does it:
//
//   samples -> clicks   -> decimation -> band-pass with   -> envelope -> comparator
//              (spikes      (half-band,   treble equaliser    (level)     (zero-crossing
//              held over)   to 11-22 kHz) (700-4000 Hz)                   timing)
//           -> crossing check -> edge decisions            -> tone-change timing -> edges
//              (band-pass        (noise clusters, tone-end    (the band-pass's shift
//              ringing)          tails, dropouts)             at a change of tone)
//
// Samples that are no signal (NaN, infinities) are taken out first. Each stage lives in
// front_end/ with its reason. All filters have linear phase and a centred output, so a clean
// tape's edges come out where they were recorded but for the shift at a change of tone, which
// the last stage measures and takes back. Edge positions are in 1/65536 sample of the input.
// The stages run in fixed steps of input frames, so that no edge depends on the size of the
// blocks the source delivers.
//
// The stages look ahead (the filters by their half length, the equaliser by a block, the
// comparator by the half-wave it dates, the decisions by up to 50 ms while a weak stretch is
// held, the timing by one half-wave), so the front end reports only edges it has decided, and
// says up to where it has decided: the deck keeps it ahead of the head by that.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc/detail/front_end/click_limiter.h"
#include "pc/detail/front_end/comparator.h"
#include "pc/detail/front_end/course.h"
#include "pc/detail/front_end/crossing_check.h"
#include "pc/detail/front_end/edge_decisions.h"
#include "pc/detail/front_end/fir.h"
#include "pc/detail/front_end/tone_change_timing.h"
#include "pc/detail/front_end/treble_equaliser.h"
#include "pc/detail/front_end/work_buffer.h"

namespace pc::detail {

// What the conditioning stages (clicks, decimation, then the band-pass) made of a stretch of
// input, in the steps they ran in: the later stages take it step by step, as they would have
// taken it at once, so the parts can run one after the other or on threads of their own.
struct Conditioned {
    struct Step {
        std::uint32_t x_end, y_end;  // where the step's samples end in x and y
    };
    std::vector<float> x;  // decimated input (what the crossing check looks at)
    std::vector<float> y;  // the band-pass's output
    std::vector<Step> steps;
    bool ended = false;  // the input has ended: y holds the band-pass's tail after the steps

    void clear() {
        x.clear();
        y.clear();
        steps.clear();
        ended = false;
    }
};

// What the comparator made of a stretch of band-passed signal, step by step: its edges (those
// that the crossing check lets through, once it has looked at them with the step's decimated
// input x), and its progress with the means of the chunks that became known, for the edge
// decisions' mirror of it.
struct Compared {
    struct Step {
        std::uint32_t raw_end, means_end, x_end;  // where the step's edges, means and x end
        front_end::Comparator::Progress progress;
    };
    std::vector<front_end::RawEdge> raw;
    std::vector<float> means;
    std::vector<float> x;
    std::vector<Step> steps;
    bool ended = false;  // the input has ended: the last step is the comparator's flush

    void clear() {
        raw.clear();
        means.clear();
        x.clear();
        steps.clear();
        ended = false;
    }
};

// What the edge decisions made of a stretch of conditioned signal, step by step: the edges
// they decided (before the timing at tone changes) and up to where they had decided.
struct Decided {
    struct Step {
        std::uint32_t end;      // where the step's edges end in `fine`
        std::int64_t frontier;  // the decisions' frontier after the step
    };
    std::vector<std::int64_t> fine;
    std::vector<Step> steps;
    bool ended = false;  // the input has ended: `fine` ends with what the end decided

    void clear() {
        fine.clear();
        steps.clear();
        ended = false;
    }
};

inline constexpr int k_frac_bits = 16;  // sub-sample resolution of edge positions
inline constexpr std::uint64_t k_frac_one = std::uint64_t{1} << k_frac_bits;

class AudioFrontEnd {
public:
    // Larger samples are not a recording (60 dB above full scale).
    static constexpr float k_sample_limit = 1000.0f;

    // Starts afresh at input frame `first_frame` at `rate_hz` (at insert, after a seek); the
    // output keeps its state.
    void reset(std::uint32_t rate_hz, std::uint64_t first_frame);
    void set_level(float level) { comparator_.set_level(level); }

    // Takes the next block of samples and appends the edges decided so far (ascending).
    void process(std::span<const float> in, std::vector<std::uint64_t>& edges);
    // The input has ended: decides what is held and settles as a silent input leaves the
    // comparator.
    void finish(std::vector<std::uint64_t>& edges, std::uint64_t end_frame);

    // The same in six parts: process() is condition(), band_pass(), compare(), check(),
    // decide() and time(); finish() is condition_end() and the same, time() with the end
    // frame. The parts share no state (time() looks at the potentiometer's level only after
    // the end was compared), so each may run on a thread of its own, a stretch behind the one
    // before. check() is the crossing check: it drops edges from `c`.
    void condition(std::span<const float> in, Conditioned& out);  // x and the steps
    void condition_end(Conditioned& out);
    void band_pass(Conditioned& c);  // y
    void compare(Conditioned& in, Compared& out);  // takes in.x over
    void check(Compared& c);
    void decide(const Compared& in, Decided& out);
    void time(const Decided& in, std::vector<std::uint64_t>& edges, std::uint64_t end_frame = 0);

    // Every edge before this position (fine) has been reported.
    std::uint64_t decided_until() const { return timed_until_; }

    // The output after the edges reported so far.
    bool state() const { return state_; }
    void set_state(bool state);
    // Without a signal: the output as the potentiometer leaves it. Returns it.
    bool settle_silent();

    std::uint32_t processing_rate() const { return processing_rate_; }
    std::uint64_t decimation() const { return factor_; }  // input frames per processing sample
    std::uint64_t first_frame() const { return first_fine_ >> k_frac_bits; }  // of the reset

    // The course of every part up to the edge decisions (see front_end/course.h): two front
    // ends with the same course decide the same edges on the same input from here on, their
    // positions as far apart as the frames they were reset at.
    void write_decision_course(front_end::Course& c) const;
    // The edge decisions' output level, which the course leaves out (see EdgeDecisions), and
    // whether they looked at it since forget_looks_at_output().
    bool decided_output() const { return decisions_.output(); }
    bool likely_decided_output() const { return decisions_.likely_output(mirror_); }
    void set_decided_output(bool level) { decisions_.set_output(level); }
    bool looked_at_output() const { return decisions_.looked_at_output(); }
    void forget_looks_at_output() { decisions_.forget_looks_at_output(); }

private:
    static constexpr std::size_t k_step = 512;  // input frames

    void condition_step(std::span<const float> in, Conditioned& out);
    // The parts after the conditioning, on whole_, at once.
    void after_condition(std::vector<std::uint64_t>& edges, std::uint64_t end_frame);
    void compare_step(std::span<const float> y, bool end, std::uint32_t x_end, Compared& out);
    void emit(std::vector<std::uint64_t>& edges);
    std::uint64_t input_fine(std::int64_t fine) const {
        return first_fine_ + static_cast<std::uint64_t>(std::max<std::int64_t>(fine, 0)) * factor_;
    }

    std::uint32_t processing_rate_ = 0;
    std::uint64_t factor_ = 1;  // input samples per processing sample
    std::uint64_t first_fine_ = 0;
    // The conditioning part (each part on cache lines of its own: they may run on other cores).
    alignas(64) front_end::ClickLimiter click_limiter_;
    std::vector<front_end::CentredFir> decimators_;
    float last_good_ = 0.0f;  // the last sample that was a signal
    std::vector<float> carry_;  // input short of a whole step
    front_end::WorkBuffer<std::vector<float>> clean_, stage_a_, stage_b_;
    // process() and finish() at once.
    front_end::WorkBuffer<Conditioned> whole_;
    front_end::WorkBuffer<Compared> whole_compared_;
    front_end::WorkBuffer<Decided> whole_decided_;
    // The band-pass.
    alignas(64) front_end::TrebleEqualiser band_pass_;
    // The comparing part.
    alignas(64) front_end::Comparator comparator_;
    std::int64_t reported_chunks_ = 0;  // the chunks whose means went out
    // The deciding part, with the crossing check.
    alignas(64) front_end::CrossingCheck crossing_check_;
    front_end::Comparator mirror_;  // of comparator_, as far as compared
    front_end::EdgeDecisions decisions_;
    // The timing part.
    alignas(64) front_end::ToneChangeTiming timing_;
    bool state_ = false;
    std::uint64_t timed_until_ = 0;
    front_end::WorkBuffer<std::vector<std::int64_t>> timed_;
};

}  // namespace pc::detail
