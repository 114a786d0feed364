#include "pc/detail/segment_decoding.h"

#include <algorithm>
#include <span>
#include <utility>

namespace pc::detail {

bool decide_block(AudioSource& source, AudioFrontEnd& front_end, Conditioned& c, Compared& k,
                  Staged<Decided>& out) {
    out.item.clear();
    // The block is read and decided a piece at a time (the front end steps alike through any
    // pieces), so that the buffers stay small and in the core's nearest caches.
    const auto decide_piece = [&](std::span<const float> piece, bool last) {
        c.clear();
        if (last)
            front_end.condition_end(c);
        else
            front_end.condition(piece, c);
        front_end.band_pass(c);
        k.clear();
        front_end.compare(c, k);
        front_end.check(k);
        front_end.decide(k, out.item);
    };
    std::size_t taken = 0;
    while (taken < AudioSource::k_block_frames) {
        const std::size_t asked = std::min(k_piece_frames, AudioSource::k_block_frames - taken);
        const std::span<const float> piece = source.read_block(asked);
        if (piece.empty()) break;
        decide_piece(piece, false);
        taken += piece.size();
        if (piece.size() < asked) break;  // the image ends in this block
    }
    const bool last = taken == 0;  // an empty read ends the input
    if (last) decide_piece({}, true);
    out.known = known_after_read(source, last);
    return last;
}

namespace {

// `to` becomes a copy of `from`: in place where there is one (its buffers are used again).
void copy_into(std::unique_ptr<AudioFrontEnd>& to, const AudioFrontEnd& from) {
    if (to)
        *to = from;
    else
        to = std::make_unique<AudioFrontEnd>(from);
}

// Moves a block's positions by `shift` (fine): from those of the front end that decided it to
// those of the front end that decodes from the start.
void shift_positions(Decided& d, std::int64_t shift) {
    if (shift == 0) return;
    for (std::int64_t& f : d.fine) f += shift;
    for (Decided::Step& s : d.steps) s.frontier += shift;
}

}  // namespace

std::shared_ptr<AudioFrontEnd> SegmentDecoding::FrontEndPool::copy_of(const AudioFrontEnd& from) {
    std::unique_ptr<AudioFrontEnd> made;
    {
        const std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            made = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    copy_into(made, from);
    return {made.release(), [this](AudioFrontEnd* done) {
                std::unique_ptr<AudioFrontEnd> kept(done);
                try {
                    const std::lock_guard lock(mutex_);
                    spare_.push_back(std::move(kept));
                } catch (...) {  // no room to keep it: it goes
                }
            }};
}

// The segments follow one another without a gap, and segment_of finds each block's.
static_assert([] {
    for (std::uint64_t i = 0; i < 3 * SegmentDecoding::k_segment_blocks; ++i) {
        const std::uint64_t first = SegmentDecoding::first_block(i);
        const std::uint64_t blocks = SegmentDecoding::segment_blocks(i);
        if (SegmentDecoding::first_block(i + 1) != first + blocks) return false;
        if (SegmentDecoding::segment_of(first) != i) return false;
        if (SegmentDecoding::segment_of(first + blocks - 1) != i) return false;
    }
    return SegmentDecoding::segment_blocks(0) >= SegmentDecoding::k_warm_up_blocks;
}());

void SegmentDecoding::start(AudioSource& source, const AudioFrontEnd& front_end, unsigned workers,
                            DecidedSink& out, std::uint64_t warm_up_blocks) {
    stop();
    // The warm-up begins after the start (the first segment has none).
    warm_up_blocks_ = std::min(warm_up_blocks, segment_blocks(0));
    path_ = source.path();
    channel_ = source.channel();
    source_ = &source;
    pattern_ = std::make_unique<AudioFrontEnd>(front_end);
    out_ = &out;
    first_frame_ = source.read_position();
    origin_ = pattern_->first_frame();
    factor_ = pattern_->decimation();
    // The segment whose blocks read the end: the first block that starts at or after the
    // image's end reads nothing.
    const std::uint64_t length = source.length_frames();
    const std::uint64_t left = length - std::min(first_frame_, length);
    const std::uint64_t end_block =
        (left + AudioSource::k_block_frames - 1) / AudioSource::k_block_frames;
    last_segment_ = segment_of(end_block);
    no_more_jobs_ = last_segment_ == 0;
    stopped_ = false;
    next_job_ = 1;  // the first is decoded by the one that gives out
    next_given_ = 0;
    // Room for every worker's segment and two more, so that the workers seldom wait for the
    // one that gives out, even where a core is taken away for a while (each segment held costs
    // some 0.2 MB: its blocks, some 0.11 MB, its courses and the state it ends in). The slots
    // stay from one start to the next (the deck starts afresh at every wind), their buffers
    // filled again.
    slots_.resize(static_cast<std::size_t>(workers) + 2);
    for (Segment& s : slots_) {
        s.done = false;
        s.blocks.resize(k_segment_blocks);
    }
    try {
        threads_.emplace_back([this] { give_in_order(); });
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        stop();
        throw;
    }
}

void SegmentDecoding::stop() {
    if (threads_.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

// Decodes segment `index` here, on the deck's own source, from the state at its seam, and
// gives each block as it is decoded; `seam` becomes the one at its end. False: stopped, or
// the image ended in it.
bool SegmentDecoding::decode_here(std::uint64_t index, Seam& seam) {
    source_->seek(seam_frame(index));
    for (std::uint64_t i = 0; i < segment_blocks(index); ++i) {
        if (stopped_) return false;
        Staged<Decided>& block = here_.block;
        const bool last =
            decide_block(*source_, *seam.state, here_.conditioned, here_.compared, block);
        shift_positions(block.item, seam.shift);
        if (!out_->take(block) || last) return false;
    }
    seam.course.clear();
    seam.state->write_decision_course(seam.course);
    seam.output = seam.state->decided_output();
    return true;
}

// A worker: decodes the segments that take_job gives it, each on a source of its own, and
// leaves them for the one that gives out. (The first segment is the one that gives out's own.)
void SegmentDecoding::work() {
    AudioSource source;
    Scratch scratch;
    std::unique_ptr<AudioFrontEnd> front_end;  // the worker's own, warm in its caches
    source.set_block_frames(k_piece_frames);  // it reads for decide_block only
    bool readable = !source.open_again(path_, channel_, open_mutex_).has_value();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopped_ || take_job(job, readable); });
            if (stopped_) return;
        }
        Segment& s = slot(job.index);
        s.decoded = false;  // until decode() has filled it
        if (readable) {
            try {
                if (job.from) {
                    copy_into(front_end, *job.from);
                    job.from.reset();
                    s.decoded = decode(source, *front_end, seam_frame(job.index), 0, job.shift,
                                       scratch, s, segment_blocks(job.index));
                } else {
                    const std::uint64_t from =
                        seam_frame(job.index) - warm_up_blocks_ * AudioSource::k_block_frames;
                    copy_into(front_end, *pattern_);
                    front_end->reset(source.rate_hz(), from);
                    const auto shift = static_cast<std::int64_t>((from - origin_) / factor_)
                                       << k_frac_bits;
                    s.decoded = decode(source, *front_end, from, warm_up_blocks_, shift, scratch,
                                       s, segment_blocks(job.index));
                }
            } catch (...) {
                readable = false;  // the one that gives out decodes it
            }
        }
        {
            const std::lock_guard lock(mutex_);
            s.done = true;
        }
        changed_.notify_all();
    }
}

namespace {

// Whether segment `s`, decoded by a front end whose course and output level at its start are
// those of `s`, gives what a front end with `course` and `output` there gives.
template <class Segment>
bool follows(const Segment& s, const front_end::Course& course, bool output) {
    return s.decoded && s.start_course == course &&
           (s.start_output == output || !s.looked_at_output);
}

}  // namespace

// (Under mutex_.) A segment to decode again comes first: it is nearer the blocks given out.
// Else the next segment, while there is room for it.
bool SegmentDecoding::take_job(Job& job, bool readable) {
    if (readable && take_again(job)) return true;
    if (no_more_jobs_ || next_job_ >= next_given_ + slots_.size()) return false;
    job = Job{next_job_++, nullptr, 0};
    if (job.index == last_segment_) no_more_jobs_ = true;
    slot(job.index).again = false;
    return true;
}

// (Under mutex_.) A segment ahead of the one being given out, decoded, whose predecessor is
// decoded too, but which does not follow from its end: it is decoded again from there, now
// rather than when it is given out. (Should the predecessor itself not hold, the one that
// gives out finds it so and decodes both again.) The predecessor's end state stays in its
// slot until it is given out.
bool SegmentDecoding::take_again(Job& job) {
    for (std::uint64_t index = std::max<std::uint64_t>(next_given_ + 1, 2); index < next_job_;
         ++index) {
        Segment& s = slot(index);
        const Segment& before = slot(index - 1);
        if (!s.done || !s.decoded || !before.done || !before.end_state) continue;
        if (follows(s, before.end_course, before.end_output)) continue;
        job = Job{index, before.end_state, before.shift};
        s.done = false;
        s.again = true;
        return true;
    }
    return false;
}

bool SegmentDecoding::decode(AudioSource& source, AudioFrontEnd& front_end, std::uint64_t from,
                             std::uint64_t warm_up, std::int64_t shift, Scratch& scratch,
                             Segment& s, std::uint64_t blocks) {
    source.seek(from);
    Conditioned& c = scratch.conditioned;
    Compared& k = scratch.compared;
    for (std::uint64_t i = 0; i < warm_up; ++i) {
        if (stopped_) return false;
        decide_block(source, front_end, c, k, scratch.block);  // within the image: not its end
    }
    // A copy's output level depends on where it started: it takes the likely one.
    if (warm_up > 0) front_end.set_decided_output(front_end.likely_decided_output());
    s.start_course.clear();
    front_end.write_decision_course(s.start_course);
    s.start_output = front_end.decided_output();
    front_end.forget_looks_at_output();
    s.count = 0;
    s.ended = false;
    while (s.count < blocks && !s.ended) {
        if (stopped_) return false;
        Staged<Decided>& block = scratch.block;
        s.ended = decide_block(source, front_end, c, k, block);
        // Here, where the block was just written, rather than where it is given out.
        shift_positions(block.item, shift);
        Staged<PackedDecided>& held = s.blocks[s.count++];
        pack(block.item, held.item);
        held.known = block.known;
    }
    s.end_course.clear();
    front_end.write_decision_course(s.end_course);
    s.end_output = front_end.decided_output();
    s.looked_at_output = front_end.looked_at_output();
    s.end_state = front_ends_.copy_of(front_end);  // the worker goes on with its own
    s.shift = shift;
    return true;
}

// Gives the segments' blocks out in order. The first is decoded here, each block given as it
// is decoded, so that the deck waits for no worker to start. A later segment that does not
// follow from the state its predecessor ended in (or that its worker could not read) is
// decoded here again, from that state; one that never looked at the decisions' output level
// holds at the other level, its level turned.
void SegmentDecoding::give_in_order() {
    try {
        Seam seam{front_ends_.copy_of(*pattern_), {}, 0, false};
        seam.output = seam.state->decided_output();
        if (!decode_here(0, seam)) return;
        for (std::uint64_t index = 1;; ++index) {
            Segment* s;
            {
                std::unique_lock lock(mutex_);
                ++next_given_;  // the segment before is out: its slot is free
                changed_.notify_all();
                changed_.wait(lock, [&] { return stopped_ || slot(index).done; });
                if (stopped_) return;
                s = &slot(index);
            }
            const bool holds = follows(*s, seam.course, seam.output);
            if (s->again) ++decoded_again_;
            if (s->again && holds) ++decoded_again_ahead_;
            if (!holds) {
                {
                    const std::lock_guard lock(mutex_);
                    if (!s->again) ++decoded_again_;
                    s->end_state.reset();  // not the end of this segment: nobody goes on from it
                }
                // The state may be a slot's, which a worker may still be copying.
                seam.state = front_ends_.copy_of(*seam.state);
                if (!decode_here(index, seam)) return;
            } else {
                for (std::size_t i = 0; i < s->count; ++i) {
                    const Staged<PackedDecided>& held = s->blocks[i];
                    Staged<Decided>& block = here_.block;
                    unpack(held.item, block.item);
                    block.known = held.known;
                    const bool last = block.item.ended;
                    if (!out_->take(block) || last) return;
                }
                const bool turned = s->start_output != seam.output;  // it held at the other level
                {
                    const std::lock_guard lock(mutex_);
                    seam.state = std::move(s->end_state);
                    std::swap(seam.course, s->end_course);
                }
                seam.shift = s->shift;
                seam.output = turned ? !s->end_output : s->end_output;
                if (turned) {
                    seam.state = front_ends_.copy_of(*seam.state);
                    seam.state->set_decided_output(seam.output);
                }
            }
            const std::lock_guard lock(mutex_);
            s->done = false;
        }
    } catch (...) {
        out_->fail(std::current_exception());
    }
}

}  // namespace pc::detail
