#include "pc/detail/decode_ahead.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "pc/detail/audio_source.h"

namespace pc::detail {

namespace {

int cores_available() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return CPU_COUNT(&cpus);
}

void time_edges(HeadSpeed& head_speed, DecodedBlock& out) {
    out.speed_changes.clear();
    for (std::size_t i = 0; i < out.edges.size(); ++i) {
        const std::uint64_t speed = head_speed.after_edge(out.edges[i]);
        if (i == 0 || speed != out.speed_changes.back().speed)
            out.speed_changes.push_back({i, speed});
    }
    out.head_speed = head_speed;
}

}  // namespace

bool second_core_available() { return cores_available() > 1; }

unsigned segment_workers_available() {
    // Beside them: the machine, the one that gives the segments out and the servo. Six keep
    // up with the machine on an idle host, but where other work takes the cores now and then,
    // each worker more up to eight gains 4 to 8 % (nine and ten no more, twelve lose again),
    // at some 0.35 MB each with the segment held for it: with eight an hour's tape peaks at
    // some 10.5 MB.
    constexpr int k_others = 3, k_most = 8, k_fewest = 2;
    const int free = cores_available() - k_others;
    return free < k_fewest ? 0 : static_cast<unsigned>(std::min(free, k_most));
}

namespace {

// Up to this many cores the pipeline is two workers (start_halves).
constexpr int k_few_cores = 2;

// A little longer than a thread takes to run again once woken.
constexpr std::chrono::nanoseconds k_spin = std::chrono::microseconds(50);

// One worker of the pipeline: takes each item from `in`, makes the next stage's item of it
// with `work` (which says whether it was the last) and gives that on; the item taken goes
// back to be filled again.
template <class In, class Out, class Work>
void pass_on(Handover<In>& in, Handover<Out>& out, Work work) {
    try {
        In item;
        while (in.take(item)) {
            Out made = out.fresh();
            const bool last = work(item, made);
            in.give_back(std::move(item));
            if (!out.give(std::move(made), last) || last) return;
        }
    } catch (...) {
        out.fail(std::current_exception());
    }
}

}  // namespace

void decode_block(AudioSource& source, AudioFrontEnd& front_end, HeadSpeed& head_speed,
                  DecodedBlock& out) {
    out.edges.clear();
    const auto block = source.read_block();
    if (block.empty()) {
        // Past the end the input is silent: what the front end held is decided, and the
        // comparator settles where zero leaves it.
        front_end.finish(out.edges, source.read_position());
        out.frontier = ~std::uint64_t{0};
        out.last = true;
    } else {
        front_end.process(block, out.edges);
        out.frontier = front_end.decided_until();
        out.last = false;
    }
    time_edges(head_speed, out);
    out.length_frames = source.length_frames();
    out.cut_short = source.cut_short();
}

// The tone-change timing of a block decided as far as the edge decisions.
void DecodeAhead::time_block(const Staged<Decided>& in, DecodedBlock& out) {
    // The block's buffer was last read on other cores: its lines are taken for writing in one
    // go (about as many edges come out as go in), not one by one as the timing writes each
    // edge, every time waiting for the other cores to let go of it.
    out.edges.resize(in.item.fine.size() + 8);
    out.edges.clear();
    const bool last = in.item.ended;
    front_end_.time(in.item, out.edges, in.known.end_frame);
    out.frontier = last ? ~std::uint64_t{0} : front_end_.decided_until();
    out.last = last;
    out.length_frames = in.known.length_frames;
    out.cut_short = in.known.cut_short;
}

bool DecodeAhead::Timing::take(Staged<Decided>& block) {
    DecodedBlock out = ahead.timed_.fresh();
    ahead.time_block(block, out);
    const bool last = out.last;
    return ahead.timed_.give(std::move(out), last);
}

void DecodeAhead::Timing::fail(std::exception_ptr failure) {
    ahead.timed_.fail(std::move(failure));
}

void DecodeAhead::start() {
    stop();
    ended_ = false;
    const unsigned segment_workers = segment_workers_available();
    const bool in_segments =
        segments_allowed_ && segment_workers > 0 && source_.reads_alike_anywhere();
    // With segments there are cores to spare: the two that take the timed blocks look again
    // for a while before they sleep. (Set before any thread that takes runs.)
    const auto spin = in_segments ? k_spin : std::chrono::nanoseconds{0};
    timed_.set_spin(spin);
    decoded_.set_spin(spin);
    // From the last stage to the first: until the first reads, no worker has touched the
    // source or the front end, so a thread that cannot be started leaves both as they were.
    try {
        if (!in_segments && halves_.value_or(cores_available() <= k_few_cores)) {
            start_halves();
            return;
        }
        workers_.emplace_back([this] {
            pass_on(timed_, decoded_, [this](DecodedBlock& in, DecodedBlock& out) {
                std::swap(in, out);
                time_edges(head_speed_, out);
                return out.last;
            });
        });
        if (in_segments) {
            // The one that gives the segments out times their edges itself.
            segments_.start(source_, front_end_, segment_workers, timing_);
        } else {
            workers_.emplace_back([this] {
                pass_on(decided_, timed_, [this](Staged<Decided>& in, DecodedBlock& out) {
                    time_block(in, out);
                    return out.last;
                });
            });
            start_pipeline();
        }
    } catch (...) {
        stop();
        throw;
    }
}

// On few cores, two workers: one reads the image and runs it up to the comparator, the other
// the rest (so that beside the machine no more threads take turns on the cores than there are
// cores, and each block changes cores once).
void DecodeAhead::start_halves() {
    workers_.emplace_back([this, decided = Staged<Decided>{}]() mutable {
        pass_on(compared_, decoded_, [&](Staged<Compared>& in, DecodedBlock& out) {
            decide_stage(in, decided);
            time_block(decided, out);
            time_edges(head_speed_, out);
            return out.last;
        });
    });
    workers_.emplace_back([this] { read_and_compare(); });
}

// The first half of start_halves().
void DecodeAhead::read_and_compare() {
    try {
        Conditioned conditioned;
        for (;;) {
            Staged<Compared> b = compared_.fresh();
            const auto block = source_.read_block();
            const bool last = block.empty();
            condition_stage(block, conditioned);
            front_end_.band_pass(conditioned);
            b.item.clear();
            front_end_.compare(conditioned, b.item);
            b.known = known_after_read(source_, last);
            if (!compared_.give(std::move(b), last) || last) return;
        }
    } catch (...) {
        compared_.fail(std::current_exception());
    }
}

// The crossing check and the edge decisions of a compared block.
void DecodeAhead::decide_stage(Staged<Compared>& in, Staged<Decided>& out) {
    out.item.clear();
    front_end_.check(in.item);
    front_end_.decide(in.item, out.item);
    out.known = in.known;
}

// The conditioning of a block read (an empty one: the input has ended).
void DecodeAhead::condition_stage(std::span<const float> block, Conditioned& out) {
    out.clear();
    if (block.empty())
        front_end_.condition_end(out);
    else
        front_end_.condition(block, out);
}

// The stages up to the edge decisions, one worker each.
void DecodeAhead::start_pipeline() {
    workers_.emplace_back([this] {
        pass_on(compared_, decided_, [this](Staged<Compared>& in, Staged<Decided>& out) {
            decide_stage(in, out);
            return out.item.ended;
        });
    });
    workers_.emplace_back([this] {
        pass_on(filtered_, compared_, [this](Staged<Conditioned>& in, Staged<Compared>& out) {
            out.item.clear();
            front_end_.compare(in.item, out.item);
            out.known = in.known;
            return out.item.ended;
        });
    });
    // The band-pass works in place: the block goes on, a spent one goes back.
    workers_.emplace_back([this] {
        pass_on(conditioned_, filtered_, [this](Staged<Conditioned>& in, Staged<Conditioned>& out) {
            front_end_.band_pass(in.item);
            std::swap(in, out);
            return out.item.ended;
        });
    });
    workers_.emplace_back([this] {
        pass_on(read_, conditioned_, [this](Staged<Samples>& in, Staged<Conditioned>& out) {
            condition_stage(in.item, out.item);
            out.known = in.known;
            return in.item.empty();
        });
    });
    workers_.emplace_back([this] { read(); });
}

void DecodeAhead::stop() {
    if (!running()) return;
    for (auto* h : handovers()) h->stop();
    segments_.stop();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
    for (auto* h : handovers()) h->clear();
}

// The first worker: reads the image (an empty block at its end).
void DecodeAhead::read() {
    try {
        for (;;) {
            Staged<Samples> b = read_.fresh();
            const auto block = source_.read_block();
            b.item.assign(block.begin(), block.end());
            const bool last = block.empty();
            b.known = known_after_read(source_, last);
            if (!read_.give(std::move(b), last) || last) return;
        }
    } catch (...) {
        read_.fail(std::current_exception());
    }
}

void DecodeAhead::take(DecodedBlock& out) {
    decoded_.give_back(std::move(out));  // the deck is done with the block before
    // Past the last block (the deck never asks) the image stays ended.
    if (ended_ || !decoded_.take(out)) {
        out.edges.clear();
        out.frontier = ~std::uint64_t{0};
        out.last = true;
        return;
    }
    ended_ = out.last;
}

}  // namespace pc::detail
