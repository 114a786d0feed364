#include "pc/tape_deck.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <vector>

#include "pc/detail/audio_device.h"
#include "pc/detail/audio_front_end.h"
#include "pc/detail/audio_recorder.h"
#include "pc/detail/audio_source.h"
#include "pc/detail/deck_texts.h"
#include "pc/detail/decode_ahead.h"
#include "pc/detail/divider.h"
#include "pc/detail/head_motion.h"
#include "pc/detail/head_speed.h"
#include "pc/detail/live_recorder.h"
#include "pc/detail/standard_streams.h"

namespace pc {

namespace {

using detail::k_never;
// The front end settles (filters, envelope, the strong half-waves' level) over this stretch
// before a wound-to position.
constexpr std::uint32_t k_preroll_ms = 60;

using detail::k_frac_bits;
using detail::k_frac_one;
using Wide = unsigned __int128;
using detail::counter_text;
using detail::lost_text;
using detail::meter_text;
using detail::short_name;

}  // namespace

// The head's position is kept in 1/65536 sample ("fine" units). Between two changes of motion
// it is a pure function of virtual time:
//
//   fine(now) = base_fine + ((now - base_time) * speed + base_rem) / k_osc_hz
//
// with the remainder carried across every rebase, so that no rounding accumulates however
// often the motor starts and stops. `speed` is the head's speed in fine units a second: the
// image's rate times 65536 as recorded, times the factor of the speed control or the servo,
// which may change it at every edge (the head is rebased exactly where it meets the edge).
//
// The comparator's edges are worked out ahead as fine positions; the next ones are converted
// to absolute times a stretch at a time, and until the next one input_bit() is one
// comparison. The front end reports only edges it has decided and says up to where (the
// frontier): an edge of the next block, or one the front end still looks ahead for, always
// lies beyond it, so the next block is decoded when the head reaches the frontier and every
// edge keeps its own time.
struct TapeDeck::Impl {
    // Playing.
    detail::AudioSource source;
    detail::AudioFrontEnd front_end;
    // The head's speed goes with the decoding: it sees every edge decided (on a cache line of
    // its own, as a worker may keep it).
    alignas(64) detail::HeadSpeed head_speed;
    alignas(64) detail::HeadSpeed taken_speed;  // as it stood after the last block taken
    // Decoding ahead on workers (tape images, where a second core is free); the deck sees the
    // image only through the blocks it takes, so it sees it as decoding on demand would.
    detail::DecodeAhead ahead{source, front_end, head_speed};
    bool decode_ahead = detail::second_core_available();
    bool ahead_wanted = false;  // the workers start with the next block decoded
    detail::DecodedBlock block;
    std::uint64_t length_frames = 0;  // of the image, as the blocks taken so far know it
    bool cut_short = false;
    std::string tape_path;
    std::vector<std::uint64_t> edges;  // fine positions, ascending
    detail::SpeedChanges speeds;       // the head's speed along the edges
    std::size_t& cursor;               // edges[cursor] is the next one the head meets
    // The edges from the cursor up to speed_run_end are at `speed`: the head passes them
    // without a change of speed. At or below the cursor it is to be worked out again
    // (refresh_next_edge).
    std::size_t speed_run_end = 0;
    // The times of a stretch of the run at `speed` (see Passing), worked out together by
    // refresh_next_edge, so that passing an edge costs a look-up.
    static constexpr std::size_t k_timed_edges = Passing::k_timed_edges;
    std::array<Ticks, k_timed_edges>& edge_ticks;
    std::size_t& timed_from;
    std::size_t& timed_end;
    std::uint64_t frontier = 0;    // every edge before it is in `edges`
    bool exhausted = false;        // the whole image has been decoded
    bool restart_pending = false;  // decoding starts afresh at the next look
    bool& bit;                     // comparator output at the head
    Ticks& next_edge_time;         // next edge, or the end of the decoded block
    float potentiometer = 0.0f;
    detail::Divider step;  // by `speed` (set_speed keeps the two together): ticks per edge

    // Motion.
    bool motor_on = true;
    std::optional<double> speed_setting;  // percent, for the next tape; none: the servo
    std::uint64_t speed = 0;
    Ticks base_time = 0;
    std::uint64_t base_fine = 0;
    std::uint64_t base_rem = 0;
    Ticks& last_seen;  // latest time given to a control call

    // Recording; its tape time stands still while the motor is off.
    detail::AudioRecorder recorder;
    detail::LiveRecorder live_out;
    Ticks stopped_total = 0;
    Ticks stopped_since = 0;

    // Live devices.
    bool live_resume = false;  // the input starts again from its newest samples
    bool input_failure_told = false;
    bool output_failure_told = false;
    std::string notice;  // the last report, for the status line

    Impl(bool& bit_at_head, Ticks& next_change, Passing& passing)
        : cursor(passing.cursor),
          edge_ticks(passing.edge_ticks),
          timed_from(passing.timed_from),
          timed_end(passing.timed_end),
          bit(bit_at_head),
          next_edge_time(next_change),
          last_seen(passing.last_seen) {
        bit = false;
        next_edge_time = k_never;
    }

    std::uint64_t rate() const { return source.rate_hz(); }
    void set_speed(std::uint64_t new_speed) {
        speed = new_speed;
        step = detail::Divider(speed);
        speed_run_end = 0;
        timed_end = 0;
    }

    struct Fine {
        std::uint64_t fine;
        std::uint64_t rem;
    };
    Fine fine_at(Ticks now) const {
        if (!motor_on || now <= base_time) return {base_fine, base_rem};
        const Wide num = Wide(now - base_time) * speed + base_rem;
        return {base_fine + static_cast<std::uint64_t>(num / k_osc_hz),
                static_cast<std::uint64_t>(num % k_osc_hz)};
    }
    std::uint64_t head_frame(Ticks now) const { return fine_at(now).fine >> k_frac_bits; }

    void rebase(Ticks now) {
        timed_end = 0;
        const Fine f = fine_at(now);
        base_fine = f.fine;
        base_rem = f.rem;
        base_time = std::max(base_time, now);
    }

    detail::HeadMotion motion() const { return {base_time, base_fine, base_rem, speed, step}; }

    // The first time at which the head reaches fine position `pos`.
    Ticks edge_time(std::uint64_t pos) const { return motor_on ? motion().time_at(pos) : k_never; }

    void decode_next_block() {
        if (ahead_wanted) {
            ahead_wanted = false;
            try {
                ahead.start();
            } catch (const std::system_error&) {
                decode_ahead = false;  // no threads to be had: on demand, as on one core
            }
        }
        if (ahead.running())
            ahead.take(block);
        else
            detail::decode_block(source, front_end, head_speed, block);
        if (edges.empty()) {  // as after every block the head has passed
            edges.swap(block.edges);
            speeds.swap(block.speed_changes);
        } else {
            speeds.append(block.speed_changes, edges.size());
            edges.insert(edges.end(), block.edges.begin(), block.edges.end());
        }
        speed_run_end = 0;  // the run may go on into the new edges
        frontier = block.frontier;
        exhausted = block.last;
        taken_speed = block.head_speed;
        length_frames = block.length_frames;
        cut_short = block.cut_short;
    }

    // The edges decoded so far are no longer ahead of the head.
    void forget_edges() {
        edges.clear();
        speeds.clear();
        cursor = 0;
        speed_run_end = 0;
        timed_end = 0;
    }

    // The source and the front end are the deck's again (to wind, to change the level).
    void stop_decoding() {
        ahead.stop();
        ahead_wanted = false;
    }

    // The head meets the edge at `when`: from there it runs at the edge's speed.
    void pass_edge(Ticks when, std::uint64_t new_speed) {
        if (new_speed == speed) return;
        rebase(when);
        set_speed(new_speed);
    }

    // The next event for the head: the next edge, or the frontier, where more is decoded. So
    // decoding stays a little ahead of the head, and a change of the potentiometer can always
    // work the edges out again from the head on.
    void refresh_next_edge() {
        if (speed_run_end <= cursor) speed_run_end = speeds.run_end(cursor, speed, edges.size());
        timed_end = 0;
        if (!motor_on || !source.is_open()) {
            next_edge_time = k_never;
        } else if (cursor < edges.size()) {
            time_edges_ahead();
            next_edge_time = edge_ticks[0];
        } else if (exhausted) {
            next_edge_time = k_never;
        } else {
            next_edge_time = edge_time(frontier);
        }
    }

    // The edge at the cursor, and those after it that the head meets at `speed` (the head is
    // at that speed up to the cursor's edge whatever comes after it). A live input to be
    // started again keeps them from the short way, so that the next look starts it.
    void time_edges_ahead() {
        timed_from = cursor;
        const std::size_t end =
            std::max(cursor + 1, std::min(speed_run_end, cursor + k_timed_edges));
        detail::times_at(motion(), edges.data() + cursor, end - cursor, edge_ticks.data());
        timed_end = live_resume ? 0 : end;
    }

    // Starts decoding afresh at the head's base position, as after winding or a turn of the
    // potentiometer. An image that reads alike from anywhere starts at the next look at the
    // input instead: what decoding makes of it depends on the base position alone, which only
    // a control call moves (and each looks at the input first), so the edges are the same, and
    // a start that nothing looks at before the next one (the insert, before the turn of the
    // potentiometer that follows it) costs nothing. Its length is known from the start, so the
    // status line sees the same too.
    void restart_decoding() {
        stop_decoding();
        if (source.reads_alike_anywhere()) {
            restart_pending = true;
            forget_edges();
            next_edge_time = 0;  // the next look goes the slow way, and starts it
            return;
        }
        start_decoding();
    }

    // The front end runs over a short stretch before the head's position to settle, and what
    // it decides there only tells where the comparator stands at the head.
    void start_decoding() {
        restart_pending = false;
        stop_decoding();
        head_speed = taken_speed;
        const std::uint64_t frame = std::min(base_fine >> k_frac_bits, length_frames);
        const std::uint64_t preroll = rate() * k_preroll_ms / 1000;
        const std::uint64_t from = frame > preroll ? frame - preroll : 0;
        source.seek(from);
        front_end.reset(source.rate_hz(), from);
        front_end.set_state(bit);
        head_speed.servo.restart();
        forget_edges();
        exhausted = false;
        frontier = from << k_frac_bits;
        const std::uint64_t head = std::min(base_fine, length_frames << k_frac_bits);
        if (source.is_live()) {
            refresh_next_edge();
            return;
        }
        // The blocks up to the head here and now (often just one, and a start that is wound
        // away at once, as at the insert, needs no more); the workers take it from there.
        while (frontier <= head && !exhausted) decode_next_block();
        ahead_wanted = decode_ahead;
        const auto passed = static_cast<std::size_t>(
            std::lower_bound(edges.begin(), edges.end(), head) - edges.begin());
        const bool at_head = passed % 2 == 1 ? !bit : bit;
        if (passed > 0) set_speed(speeds.at(passed - 1));  // as the servo found it at the head
        speeds.drop_front(passed, edges.size());
        edges.erase(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(passed));
        if (at_head != bit) {
            edges.insert(edges.begin(), head);
            speeds.push_front(speed);
        }
        speed_run_end = 0;
        refresh_next_edge();
    }

    void reposition(std::uint64_t frame, Ticks now) {
        base_time = now;
        base_fine = std::min(frame, length_frames) << k_frac_bits;
        base_rem = 0;
        restart_decoding();
    }

    // The slow path of input_bit(), past its common cases (header): a block to decode, a
    // restart, a change of speed, or several edges at once.
    bool advance_further(Ticks now) {
        last_seen = std::max(last_seen, now);
        if (restart_pending) start_decoding();
        if (live_resume) {
            live_resume = false;
            notice.clear();
            rebase(now);
            start_decoding();
        }
        // The head has run far beyond the decoded audio (nobody listened for a while):
        // jump there instead of decoding everything in between. The next event lies within
        // a block of the decoded end, so a cheap look at the time comes first.
        if (now - next_edge_time > k_osc_hz && !exhausted &&
            head_frame(now) > (frontier >> k_frac_bits) + rate()) {
            rebase(now);
            start_decoding();
        }
        // k_never is no event, even for a look at the very end of time.
        while (now >= next_edge_time && next_edge_time != k_never) {
            if (cursor < edges.size()) {
                bit = !bit;
                pass_edge(next_edge_time, speeds.at(cursor));
                ++cursor;
            } else {
                forget_edges();
                // Where the head met the end of the block (the edges beyond it may change its
                // speed); it also keeps the edge-time arithmetic within 64 bits.
                rebase(next_edge_time);
                decode_next_block();
            }
            refresh_next_edge();
        }
        return bit;
    }

    Ticks tape_time(Ticks now) const {
        const Ticks stopped = stopped_total + (motor_on ? 0 : now - stopped_since);
        return now - std::min(now, stopped);
    }
};

TapeDeck::TapeDeck() : impl_(std::make_unique<Impl>(stable_bit_, stable_until_, passing_)) {}

TapeDeck::~TapeDeck() = default;

// "-" names no file here, nor does any other name of the host's standard streams: input
// carries the keys of the virtual PC, output its transcript or screen, and a tape image must
// be wound, which a stream cannot.
std::optional<std::string> TapeDeck::insert(const std::string& path, ChannelSelect channel) {
    Impl& d = *impl_;
    d.stop_decoding();
    d.tape_path.clear();
    if (detail::names_standard_stream(path, STDIN_FILENO)) {
        d.next_edge_time = k_never;
        return "tape image " + path +
               " cannot be played: it is standard input, which carries the keys; give the name "
               "of a file (./- for a file named -)";
    }
    if (auto err = d.source.open(path, channel)) {
        d.next_edge_time = k_never;
        return err;
    }
    d.tape_path = path;
    d.length_frames = d.source.length_frames();
    d.cut_short = d.source.cut_short();
    d.head_speed.reset(d.source.rate_hz(), k_frac_one, d.speed_setting, d.source.is_live());
    d.set_speed(d.head_speed.now());
    d.taken_speed = d.head_speed;
    d.front_end.set_level(d.potentiometer);
    d.reposition(0, d.last_seen);
    return std::nullopt;
}

std::optional<std::string> TapeDeck::set_recording(const std::string& path) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (detail::names_standard_stream(path, fd))
            return "recording " + path + " cannot be written: it is standard " +
                   (fd == STDOUT_FILENO ? "output, which carries the transcript"
                                        : "error output, which carries the messages") +
                   "; give the name of a file (./- for a file named -)";
    if (detail::is_live_device(path)) return impl_->live_out.open(path);
    return impl_->recorder.set_path(path);
}

bool TapeDeck::input_bit_after_change(Ticks now) { return impl_->advance_further(now); }

bool TapeDeck::at_end(Ticks now) {
    Impl& d = *impl_;
    if (!has_tape()) return true;
    input_bit(now);
    return d.head_frame(now) >= d.length_frames;
}

void TapeDeck::set_motor(bool on, Ticks now) {
    Impl& d = *impl_;
    if (on == d.motor_on) return;
    if (has_tape()) input_bit(now);
    d.last_seen = std::max(d.last_seen, now);
    if (on) {
        d.stopped_total += now - std::min(now, d.stopped_since);
        d.base_time = now;
        d.motor_on = true;
    } else {
        d.rebase(now);
        d.motor_on = false;
        d.stopped_since = now;
    }
    d.refresh_next_edge();
}

void TapeDeck::set_potentiometer(double level, Ticks now) {
    Impl& d = *impl_;
    d.potentiometer =
        std::isfinite(level) ? static_cast<float>(std::clamp(level, -1.0, 1.0)) : 0.0f;
    d.last_seen = std::max(d.last_seen, now);
    if (!has_tape()) {
        d.front_end.set_level(d.potentiometer);
        d.front_end.set_state(d.bit);
        d.bit = d.front_end.settle_silent();
        return;
    }
    // The head reaches `now` at the old level; the edges ahead were found at it too: find
    // them again from the head on.
    input_bit(now);
    d.stop_decoding();
    d.front_end.set_level(d.potentiometer);
    d.rebase(now);
    d.restart_decoding();
}

void TapeDeck::set_decode_ahead(bool on, bool in_segments, std::optional<bool> in_halves) {
    impl_->decode_ahead = on;
    impl_->ahead.allow_segments(in_segments);
    impl_->ahead.use_halves(in_halves);
}

double TapeDeck::potentiometer() const { return impl_->potentiometer; }

void TapeDeck::set_speed(std::optional<double> percent) {
    if (percent && !std::isfinite(*percent)) percent = 0.0;
    impl_->speed_setting = percent;
}

void TapeDeck::record_level(Ticks when, bool high) {
    Impl& d = *impl_;
    if (d.live_out.active()) {
        if (!d.live_out.running()) d.notice.clear();
        d.live_out.level(d.tape_time(when), high);
        return;
    }
    d.recorder.level(d.tape_time(when), high);
}

void TapeDeck::finish(Ticks now) {
    Impl& d = *impl_;
    d.live_out.finish(d.tape_time(now));
    d.recorder.finish(d.tape_time(now));
}

// A live input's tape is wound on the real deck.
void TapeDeck::rewind(Ticks now) {
    Impl& d = *impl_;
    d.last_seen = std::max(d.last_seen, now);
    if (has_tape() && !live_input()) d.reposition(0, now);
}

void TapeDeck::wind(double seconds, Ticks now) {
    Impl& d = *impl_;
    d.last_seen = std::max(d.last_seen, now);
    if (!has_tape() || live_input()) return;
    const auto here = static_cast<double>(std::min(d.head_frame(now), d.length_frames));
    const double target = std::max(0.0, here + seconds * static_cast<double>(d.rate()));
    const double limit = static_cast<double>(d.length_frames);
    d.reposition(static_cast<std::uint64_t>(std::min(target, limit)), now);
}

double TapeDeck::position_seconds(Ticks now) {
    const Impl& d = *impl_;
    if (!has_tape()) return 0.0;
    const std::uint64_t frame = std::min(d.head_frame(now), d.length_frames);
    return static_cast<double>(frame) / static_cast<double>(d.rate());
}

double TapeDeck::length_seconds() const {
    const Impl& d = *impl_;
    if (!has_tape() || d.length_frames == detail::AudioSource::k_unknown_length) return 0.0;
    return static_cast<double>(d.length_frames) / static_cast<double>(d.rate());
}

bool TapeDeck::has_tape() const { return impl_->source.is_open(); }

bool TapeDeck::recording() const { return impl_->recorder.active() || impl_->live_out.active(); }

const std::string& TapeDeck::recording_error() const {
    return impl_->live_out.active() ? impl_->live_out.error() : impl_->recorder.error();
}

bool TapeDeck::live_input() const { return impl_->source.is_live(); }

std::string TapeDeck::idle(Ticks now) {
    Impl& d = *impl_;
    std::string report;
    std::string notice;
    auto tell = [&](const std::string& line, const std::string& brief) {
        report += line + "\n";
        notice += (notice.empty() ? "" : ", ") + brief;
    };
    auto lost_brief = [](std::uint64_t frames) {
        return std::to_string(frames * 1000 / detail::k_live_rate_hz) + " ms verloren";
    };
    if (live_input()) {
        if (const std::uint64_t lost = d.source.take_lost_frames())
            tell(lost_text("live input " + d.tape_path, lost, "lost while reading"),
                 "in: " + lost_brief(lost));
        if (!d.source.live_error().empty() && !d.input_failure_told) {
            d.input_failure_told = true;
            tell(d.source.live_error(), "in: fout");
        }
        d.live_resume = true;
        d.timed_end = 0;
        stable_until_ = 0;  // the next look at the input starts it again
        d.source.reset_meter();
    }
    if (d.live_out.active()) {
        d.live_out.pause(d.tape_time(now));
        if (const std::uint64_t lost = d.live_out.take_lost_frames())
            tell(lost_text("live output " + d.live_out.name(), lost, "of silence while recording"),
                 "uit: " + lost_brief(lost));
        if (!d.live_out.error().empty() && !d.output_failure_told) {
            d.output_failure_told = true;
            tell(d.live_out.error(), "uit: fout");
        }
    }
    if (!notice.empty()) d.notice = notice;
    return report;
}

std::optional<std::string> list_live_devices(std::string& listing) {
    return detail::list_audio_devices(listing);
}

std::string TapeDeck::status_text(Ticks now) {
    Impl& d = *impl_;
    std::string text = "Band: ";
    if (!has_tape()) {
        text += "geen";
    } else if (live_input()) {
        text += short_name(d.tape_path) + " live ";
        text += at_end(now) ? "fout" : meter_text(d.source.meter_peak(), d.source.clipping());
    } else {
        const double length = length_seconds();
        text += short_name(d.tape_path) + " " + counter_text(position_seconds(now)) + " / " +
                (length > 0.0 ? counter_text(length) : "--:--.-") + " ";
        // "afgebroken": the image ended before its header said (cut off or damaged).
        text += !at_end(now)  ? (d.motor_on ? "speelt" : "stil")
                : d.cut_short ? "afgebroken"
                              : "einde";
    }
    if (d.live_out.active()) {
        text += " | Opname: " + short_name(d.live_out.name()) + " live ";
        text += d.live_out.error().empty()
                    ? counter_text(static_cast<double>(d.live_out.samples_written()) /
                                   detail::k_live_rate_hz)
                    : "fout";
    }
    if (d.recorder.active()) {
        text += " | Opname: " + short_name(d.recorder.path()) + " ";
        text += d.recorder.error().empty()
                    ? counter_text(static_cast<double>(d.recorder.samples_written()) /
                                   detail::AudioRecorder::k_rate_hz)
                    : "fout";
    }
    if (!d.notice.empty()) text += " | " + d.notice;
    return text;
}

}  // namespace pc
