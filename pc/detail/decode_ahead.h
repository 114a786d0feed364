// Decoding a tape image ahead of the head, on threads of their own.
//
// What the front end makes of an image is a function of the samples alone from the point where
// decoding starts (the deck starts afresh after every wind and every turn of the potentiometer),
// not of when the head asks for it. So workers can read and decode the blocks ahead while the
// machine runs the program, and hand them over in the order, and with the same contents, that
// decoding on demand gives: the deck takes block after block exactly as before, and every
// edge, every frontier and every look at the image's length stays the same.
//
// Where the cores and the image allow it (see SegmentDecoding), workers decode stretches of the
// image at once, up to the edge decisions; the one that gives the stretches out in order times
// the edges at tone changes, and a last worker gives the head's speed at every edge (the
// servo). Else seven workers make a pipeline, each a stretch behind the one before: one reads
// the image, the next conditions it (clicks, decimation), the next runs the band-pass, the
// next the comparator, the next the crossing check and the edge decisions, the next times the
// edges, and the last is the servo; on two cores, two workers share these stages, the first
// up to the comparator. Either way they stay a bounded number of blocks ahead of the deck.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "pc/detail/audio_front_end.h"
#include "pc/detail/handover.h"
#include "pc/detail/head_speed.h"
#include "pc/detail/segment_decoding.h"
#include "pc/detail/speed_changes.h"

namespace pc::detail {

class AudioSource;

// One block of the image as the front end decoded it.
struct DecodedBlock {
    std::vector<std::uint64_t> edges;  // the edges decided with it (fine positions, ascending)
    std::vector<SpeedChange> speed_changes;  // the head's speed from edges on (the first at 0)
    std::uint64_t frontier = 0;              // every edge before it has been decided
    bool last = false;                       // the image has ended and the front end has finished
    // The image as known after reading the block (a damaged image turns out shorter).
    std::uint64_t length_frames = 0;
    bool cut_short = false;
    // The head's speed as it stands after the block: decoding that starts afresh (winding)
    // goes on from the servo as it was there, however far ahead the decoding ran.
    HeadSpeed head_speed;
};

// Whether this process may run on more than one core (decoding ahead then costs no time of
// the machine's).
bool second_core_available();
// How many workers decode segments of an image at once where it can be (0: too few cores).
unsigned segment_workers_available();

// Reads the next block of `source` and decodes it with `front_end` into `out`, the head's
// speed at each edge from `head_speed`.
void decode_block(AudioSource& source, AudioFrontEnd& front_end, HeadSpeed& head_speed,
                  DecodedBlock& out);

class DecodeAhead {
public:
    DecodeAhead(AudioSource& source, AudioFrontEnd& front_end, HeadSpeed& head_speed)
        : source_(source), front_end_(front_end), head_speed_(head_speed) {}
    ~DecodeAhead() { stop(); }
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Starts decoding from where the source, the front end and the head's speed stand. Until
    // stop(), the three belong to the workers. When a thread cannot be started, throws
    // std::system_error with none running and the three untouched.
    void start();
    // Stops the workers and forgets what they decoded ahead; the source and the front end are
    // the caller's again, wherever the workers left them.
    void stop();
    bool running() const { return !workers_.empty(); }
    // Whether a start may decode in segments (where the image and the cores allow it).
    void allow_segments(bool allowed) { segments_allowed_ = allowed; }
    // Without segments, whether two workers run the stages between them (true), each stage has
    // one of its own (false), or the cores decide (none: two workers on two cores).
    void use_halves(std::optional<bool> halves) { halves_ = halves; }
    // The next block, waiting for it if the workers have not got there yet.
    void take(DecodedBlock& out);

private:
    using Samples = std::vector<float>;
    void start_pipeline();
    void start_halves();
    void read_and_compare();
    void decide_stage(Staged<Compared>& in, Staged<Decided>& out);
    void condition_stage(std::span<const float> block, Conditioned& out);
    void time_block(const Staged<Decided>& in, DecodedBlock& out);
    // Where the segments go: timed on the thread that gives them out.
    struct Timing final : DecidedSink {
        explicit Timing(DecodeAhead& a) : ahead(a) {}
        bool take(Staged<Decided>& block) override;
        void fail(std::exception_ptr failure) override;
        DecodeAhead& ahead;
    };
    void read();

    AudioSource& source_;
    AudioFrontEnd& front_end_;
    HeadSpeed& head_speed_;
    // Each stage a few blocks ahead of the next, handed over two at a time (four to the deck):
    // enough that no worker waits on another's every block, and little to throw away when the
    // tape is wound.
    Handover<Staged<Samples>> read_{4, 2};
    Handover<Staged<Conditioned>> conditioned_{4, 2};  // its spent blocks come from the band-pass
    Handover<Staged<Conditioned>> filtered_{4, 2};
    Handover<Staged<Compared>> compared_{4, 2};
    Handover<Staged<Decided>> decided_{4, 2};
    // The last two hold more: the machine takes a block in some 14 us, and a stage behind it
    // that stops for a moment (its core taken away) then does not hold it up at once. (More
    // than this is better spent on the segments held ahead, where decoding runs in segments.)
    Handover<DecodedBlock> timed_{8, 2};  // its spent blocks come from the servo
    Handover<DecodedBlock> decoded_{8, 4};
    std::array<HandoverControl*, 7> handovers() {
        return {&read_, &conditioned_, &filtered_, &compared_, &decided_, &timed_, &decoded_};
    }
    SegmentDecoding segments_;  // or, where the image allows, these up to the decisions
    Timing timing_{*this};
    std::vector<std::thread> workers_;
    bool ended_ = false;  // the last block has been taken
    bool segments_allowed_ = true;
    std::optional<bool> halves_;
};

}  // namespace pc::detail
