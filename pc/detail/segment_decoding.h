// Decoding a tape image in segments at once, each on a core of its own, as far as the edge
// decisions (the tone-change timing and the head's speed follow in order, elsewhere).
//
// The front end's state is a function of the samples it has taken, and after a second or so
// of signal hardly of anything before that: a front end started a little before a stretch of
// tape (the warm-up) comes to decide exactly the edges there that the one front end decoding
// everything from the start decides. "Hardly" is not enough, so it is checked: at the start
// of its stretch the speculative front end's course (every value in its state that can still
// change what it decides, see front_end/course.h) is set against the course the front end
// before it ended its stretch with. Where they are the same, its edges are those edges; where
// not, the stretch is decoded again from the state the one before it ended in. Either way the
// blocks come out, in order, exactly as decoding the image from the start gives them.
//
// A segment is a stretch of blocks of the source, counted from where decoding starts; the
// first is decoded by the front end as it stands, block by block as the blocks are given out,
// each later one by a copy of it started k_warm_up_blocks before, on a worker. Only images that
// read alike from any frame (see AudioSource) are decoded so; a bounded number of segments is ahead
// of the blocks given out. The first segments are shorter (see segment_blocks): the deck waits
// for the first while the one that gives out decodes it, and for the next until a worker has
// decoded it, warm-up and all; shorter ones there keep those waits short.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/detail/audio_front_end.h"
#include "pc/detail/audio_source.h"
#include "pc/detail/front_end/course.h"
#include "pc/detail/handover.h"
#include "pc/detail/packed_decided.h"

namespace pc::detail {

// What the source knew after reading a block.
struct SourceKnown {
    std::uint64_t end_frame = 0;  // with the last block: where the input ended
    std::uint64_t length_frames = 0;
    bool cut_short = false;
};

// What `source` knows after a read (`last`: the read found the end of the input).
inline SourceKnown known_after_read(const AudioSource& source, bool last) {
    return {last ? source.read_position() : 0, source.length_frames(), source.cut_short()};
}

// A block on its way through the decoding, with what the source knew after reading it.
template <class T>
struct Staged {
    T item;
    SourceKnown known;
};

// Decides one block of `source` (k_block_frames, less where the image ends) with `front_end`,
// as far as the edge decisions, into `out` (an empty read ends the input), reading and
// deciding k_piece_frames at a time; `c` and `k` are work buffers. Returns whether it was
// the end.
inline constexpr std::size_t k_piece_frames = 4096;
bool decide_block(AudioSource& source, AudioFrontEnd& front_end, Conditioned& c, Compared& k,
                  Staged<Decided>& out);

// Where decoding in segments gives its blocks, in order, on the thread that gives them out.
class DecidedSink {
public:
    // Takes the next block (the last has item.ended), and may keep its buffers (giving
    // others in their place); false: give no more.
    virtual bool take(Staged<Decided>& block) = 0;
    // Decoding failed: nothing follows.
    virtual void fail(std::exception_ptr failure) = 0;

protected:
    ~DecidedSink() = default;
};

// A sink that hands the blocks over to another thread.
class HandoverSink final : public DecidedSink {
public:
    explicit HandoverSink(Handover<Staged<Decided>>& out) : out_(out) {}
    bool take(Staged<Decided>& block) override {
        Staged<Decided> given = out_.fresh();
        std::swap(given, block);
        const bool last = given.item.ended;
        return out_.give(std::move(given), last);
    }
    void fail(std::exception_ptr failure) override { out_.fail(std::move(failure)); }

private:
    Handover<Staged<Decided>>& out_;
};

class SegmentDecoding {
public:
    static constexpr std::uint64_t k_segment_blocks = 24;  // but the first few
    static constexpr std::uint64_t k_warm_up_blocks = 5;

    // The blocks of segment `index`: those of k_first_segments, then k_segment_blocks.
    static constexpr std::uint64_t k_first_segments[] = {16, 12, 16, 20};
    static constexpr std::size_t k_growing = std::size(k_first_segments);
    static constexpr std::uint64_t segment_blocks(std::uint64_t index) {
        return index < k_growing ? k_first_segments[index] : k_segment_blocks;
    }
    // Where segment `index` begins, in blocks from where decoding starts.
    static constexpr std::uint64_t first_block(std::uint64_t index) {
        std::uint64_t block = 0;
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(index, k_growing); ++i)
            block += k_first_segments[i];
        return block + (index - std::min<std::uint64_t>(index, k_growing)) * k_segment_blocks;
    }
    // The segment that holds block `block` (counted as there).
    static constexpr std::uint64_t segment_of(std::uint64_t block) {
        if (block >= first_block(k_growing))
            return k_growing + (block - first_block(k_growing)) / k_segment_blocks;
        std::uint64_t index = 0;
        while (first_block(index + 1) <= block) ++index;
        return index;
    }

    ~SegmentDecoding() { stop(); }

    // Starts decoding the image that `source` plays from where it stands, `front_end` as it
    // stands there (reset at that frame or before it, at a whole number of blocks), with `workers`
    // threads (at least 1) and one more that gives the blocks to `out` in order (which stays the
    // caller's). The workers read sources of their own; `source` belongs to the one that gives out
    // until stop(), to decode a segment again, and `front_end` is not touched after this returns.
    // Throws std::system_error when a thread cannot be started (none then runs).
    void start(AudioSource& source, const AudioFrontEnd& front_end, unsigned workers,
               DecidedSink& out, std::uint64_t warm_up_blocks = k_warm_up_blocks);
    // Stops every thread; a sink that waits must have been woken to refuse first.
    void stop();
    bool running() const { return !threads_.empty(); }
    // Segments given out whose speculative decoding did not hold, and were decoded again.
    std::uint64_t decoded_again() const { return decoded_again_; }
    // Of these, the ones a worker decoded again before they were given out.
    std::uint64_t decoded_again_ahead() const { return decoded_again_ahead_; }

private:
    struct Segment {
        bool done = false;
        bool ended = false;                         // the input ended in it
        std::vector<Staged<PackedDecided>> blocks;  // the first `count` hold its blocks
        std::size_t count = 0;
        front_end::Course start_course;  // after the warm-up
        front_end::Course end_course;
        // The decisions' output level at either end, which the course leaves out, and whether
        // the segment's decisions looked at it (else its edges do not depend on it).
        bool start_output = false, end_output = false, looked_at_output = false;
        // The front end after its last block; a worker may copy it to decode the next
        // segment again, so it changes no more once there.
        std::shared_ptr<AudioFrontEnd> end_state;
        // Added to its front end's positions (fine, processing rate): its blocks hold them so.
        std::int64_t shift = 0;
        bool decoded = false;  // false: its worker could not read the image
        bool again = false;    // decoded again from the end of the one before
    };

    // The state at a seam, as the front end decoding from the start has it: the front end
    // itself (positions `shift` behind the first segment's), its course and output level.
    struct Seam {
        std::shared_ptr<AudioFrontEnd> state;  // copied before it changes, if it was a slot's
        front_end::Course course;
        std::int64_t shift = 0;
        bool output = false;
    };
    // The work buffers of deciding blocks, kept by each thread that decides.
    struct Scratch {
        Conditioned conditioned;
        Compared compared;
        Staged<Decided> block;
    };
    // Front ends made once and filled again by copying (a copy into one that held a front end
    // before allocates nothing), for the states kept at the seams: those of a long tape then
    // leave no holes of freed front ends in the memory of the threads.
    class FrontEndPool {
    public:
        // A copy of `from`, which goes back to the pool when the last holder lets it go.
        std::shared_ptr<AudioFrontEnd> copy_of(const AudioFrontEnd& from);

    private:
        std::mutex mutex_;
        std::vector<std::unique_ptr<AudioFrontEnd>> spare_;
    };
    // A worker's next piece of work: a segment to decode, from its warm-up or (`from` set)
    // again, from the end of the one before.
    struct Job {
        std::uint64_t index = 0;
        std::shared_ptr<AudioFrontEnd> from;
        std::int64_t shift = 0;
    };
    void work();
    bool take_job(Job& job, bool readable);
    bool take_again(Job& job);
    void give_in_order();
    bool decode_here(std::uint64_t index, Seam& seam);
    // Decodes a segment into `s` from the frame `from` with `front_end` (positions `shift`
    // behind the first segment's, the blocks' moved by it): `warm_up` blocks first, then the
    // segment's own; a copy of the front end at its end goes with it.
    bool decode(AudioSource& source, AudioFrontEnd& front_end, std::uint64_t from,
                std::uint64_t warm_up, std::int64_t shift, Scratch& scratch, Segment& s,
                std::uint64_t blocks);
    std::uint64_t seam_frame(std::uint64_t index) const {
        return first_frame_ + first_block(index) * AudioSource::k_block_frames;
    }
    Segment& slot(std::uint64_t index) { return slots_[index % slots_.size()]; }

    std::string path_;  // of the image, for the workers' own sources
    ChannelSelect channel_ = ChannelSelect::left;
    AudioSource* source_ = nullptr;           // for decoding a segment again
    std::unique_ptr<AudioFrontEnd> pattern_;  // the front end at the start
    DecidedSink* out_ = nullptr;
    std::uint64_t first_frame_ = 0;
    std::uint64_t origin_ = 0;  // where the front end was reset: its positions count from there
    std::uint64_t factor_ = 1;  // input frames per processing sample
    std::uint64_t last_segment_ = 0;  // the one that reads the end
    std::uint64_t warm_up_blocks_ = k_warm_up_blocks;
    std::atomic<std::uint64_t> decoded_again_{0};
    std::atomic<std::uint64_t> decoded_again_ahead_{0};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::mutex open_mutex_;             // for the workers' opens of their sources
    std::atomic<bool> stopped_{false};  // set under mutex_, looked at between blocks too
    std::uint64_t next_job_ = 0;        // the next segment for a worker
    std::uint64_t next_given_ = 0;      // the next segment to give out
    bool no_more_jobs_ = false;         // the segments up to the image's end are taken
    FrontEndPool front_ends_;  // before everything that holds one of them
    std::vector<Segment> slots_;
    Scratch here_;  // of decoding in the one that gives out
    std::vector<std::thread> threads_;
};

}  // namespace pc::detail
