#include "pc/detail/decode_ahead.h"

#include <sched.h>

#include "pc/detail/audio_source.h"

namespace pc::detail {

bool second_core_available() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return false;
    return CPU_COUNT(&cpus) > 1;
}

namespace {
void time_edges(HeadSpeed& head_speed, DecodedBlock& out) {
    out.speeds.clear();
    for (const std::uint64_t edge : out.edges) out.speeds.push_back(head_speed.after_edge(edge));
    out.head_speed = head_speed;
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

void DecodeAhead::start() {
    stop();
    ended_ = false;
    reader_ = std::thread([this] { read_and_condition(); });
    filter_ = std::thread([this] { band_pass(); });
    decider_ = std::thread([this] { decide(); });
    timer_ = std::thread([this] { time(); });
}

void DecodeAhead::stop() {
    if (!running()) return;
    conditioned_.stop();
    filtered_.stop();
    decided_.stop();
    decoded_.stop();
    reader_.join();
    filter_.join();
    decider_.join();
    timer_.join();
    conditioned_.clear();
    filtered_.clear();
    decided_.clear();
    decoded_.clear();
}

// The first worker: as decode_block(), the first half.
void DecodeAhead::read_and_condition() {
    try {
        for (;;) {
            ConditionedBlock c = conditioned_.fresh();
            c.signal.clear();
            const auto block = source_.read_block();
            const bool last = block.empty();
            if (last) {
                front_end_.condition_end(c.signal);
                c.end_frame = source_.read_position();
            } else {
                front_end_.condition(block, c.signal);
            }
            c.length_frames = source_.length_frames();
            c.cut_short = source_.cut_short();
            if (!conditioned_.give(std::move(c), last) || last) return;
        }
    } catch (...) {
        conditioned_.fail(std::current_exception());
    }
}

// The second worker: the band-pass.
void DecodeAhead::band_pass() {
    try {
        ConditionedBlock c;
        while (conditioned_.take(c)) {
            front_end_.band_pass(c.signal);
            const bool last = c.signal.ended;
            if (!filtered_.give(std::move(c), last) || last) return;
        }
    } catch (...) {
        filtered_.fail(std::current_exception());
    }
}

// The third worker: the edge decisions.
void DecodeAhead::decide() {
    try {
        ConditionedBlock c;
        while (filtered_.take(c)) {
            DecidedBlock d = decided_.fresh();
            d.decided.clear();
            front_end_.decide(c.signal, d.decided);
            const bool last = d.decided.ended;
            d.end_frame = c.end_frame;
            d.length_frames = c.length_frames;
            d.cut_short = c.cut_short;
            conditioned_.give_back(std::move(c));
            if (!decided_.give(std::move(d), last) || last) return;
        }
    } catch (...) {
        decided_.fail(std::current_exception());
    }
}

// The fourth worker: the timing at tone changes, and the head's speed at every edge.
void DecodeAhead::time() {
    try {
        DecidedBlock d;
        while (decided_.take(d)) {
            DecodedBlock out = decoded_.fresh();
            out.edges.clear();
            const bool last = d.decided.ended;
            front_end_.time(d.decided, out.edges, d.end_frame);
            out.frontier = last ? ~std::uint64_t{0} : front_end_.decided_until();
            out.last = last;
            out.length_frames = d.length_frames;
            out.cut_short = d.cut_short;
            time_edges(head_speed_, out);
            decided_.give_back(std::move(d));
            if (!decoded_.give(std::move(out), last) || last) return;
        }
    } catch (...) {
        decoded_.fail(std::current_exception());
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
