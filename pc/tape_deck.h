// The cassette recorder: plays a tape image (any format libsndfile reads, streamed) and
// records the interface's output level as audio. The tape moves with virtual time.
//
// Either side can be a live sound device instead of a file ("pulse:" or "pulse:NAME"): the
// sound card's input as the tape being played (a cassette deck on line-in) and its output as
// the recording. Then the virtual clock follows the card's sample clock: the input waits for
// samples to arrive, the output for the card to take them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pc/types.h"

namespace pc {

// Which channel of a stereo image is the tape signal. `automatic` leaves the choice to the
// deck: the channel that carries the signal, or both mixed when both carry it in phase,
// decided again for every stretch of the recording (detail/channel_choice.h).
enum class ChannelSelect : std::uint8_t { automatic, left, right, mix };

class TapeDeck {
public:
    TapeDeck();
    ~TapeDeck();
    TapeDeck(const TapeDeck&) = delete;
    TapeDeck& operator=(const TapeDeck&) = delete;

    // Puts a tape image (or a live input) in the deck for playing. Returns an error text
    // naming the file or device when it cannot be opened, is not audio or is damaged; the
    // deck is then empty.
    std::optional<std::string> insert(const std::string& path, ChannelSelect channel);
    // Where recording goes (a file is created at the first recorded edge; a live output is
    // opened now). Returns an error text when the format cannot be written or the device
    // cannot be opened.
    std::optional<std::string> set_recording(const std::string& path);

    // --- playing ---
    // The interface comparator's output at virtual time `now` (the front end of
    // detail/audio_front_end.h, comparator at the potentiometer's level). Silent (constant)
    // past the end of the tape.
    [[gnu::always_inline]] bool input_bit(Ticks now) {
        if (now < stable_until_) return stable_bit_;
        return passes_one_edge(now) ? pass_edge(now) : input_bit_after_change(now);
    }
    // Whether input_bit(now) is just the next edge passed, into a stretch that lasts beyond
    // `now` and whose end is known (then pass_edge(now) does all it does).
    [[gnu::always_inline]] bool passes_one_edge(Ticks now) const {
        const Passing& p = passing_;
        return now >= stable_until_ && now - stable_until_ <= k_osc_hz &&
               p.cursor + 1 < p.timed_end && now < p.edge_ticks[p.cursor + 1 - p.timed_from];
    }
    // The input at `now` past the next edge, whose successor's time is known.
    [[gnu::always_inline]] bool pass_edge(Ticks now) {
        Passing& p = passing_;
        p.last_seen = std::max(p.last_seen, now);
        stable_bit_ = !stable_bit_;
        ++p.cursor;
        stable_until_ = p.edge_ticks[p.cursor - p.timed_from];
        return stable_bit_;
    }
    Ticks stable_until_known() const { return stable_until_; }
    // The input stays as input_bit(now) gives it until this time (exclusive), unless a control
    // call (motor, potentiometer, wind, rewind, insert) changes it first. The time may be
    // early (the deck then just works out the same value again), never late.
    [[gnu::always_inline]] Ticks stable_until(Ticks now) {
        input_bit(now);
        return stable_until_;
    }
    // True once the head has passed the end of the image.
    bool at_end(Ticks now);
    // Motor relay (CAS1); the tape moves only while the motor runs. Default: running.
    void set_motor(bool on, Ticks now);
    // The potentiometer: comparator level as a fraction of full scale (-1 .. 1), default 0.
    void set_potentiometer(double level, Ticks now);
    double potentiometer() const;
    // The deck's speed, like a pitch control: a deviation in percent (-50 .. 50; 0 plays as
    // recorded), or none for the speed servo, which follows the tape's own speed from its
    // half-waves so that the program sees nominal timing. Takes effect at the next insert.
    // A live input plays at these speeds too, but never slower than it arrives.
    void set_speed(std::optional<double> percent);
    // Decoding a tape image ahead on other threads (the default where a second core is free):
    // the same edges at the same times as decoding on demand, sooner. `in_segments`: where
    // the image and the cores allow it, stretches of it are decoded at once (else the stages
    // run on threads of their own: `in_halves`, two threads share them, as on two cores, or
    // each has one, as on more; none: as the cores decide). Takes effect when decoding next
    // starts afresh (insert, winding, the potentiometer).
    void set_decode_ahead(bool on, bool in_segments = true,
                          std::optional<bool> in_halves = std::nullopt);

    // --- recording ---
    // The output level changed at virtual time `when` (times never decrease).
    void record_level(Ticks when, bool high);
    // Writes what is pending and closes the recording (at exit).
    void finish(Ticks now);

    // --- deck controls of the virtual PC (never seen by the program) ---
    void rewind(Ticks now);                // back to the start
    void wind(double seconds, Ticks now);  // forward (+) or back (-)
    double position_seconds(Ticks now);
    double length_seconds() const;
    bool has_tape() const;
    bool recording() const;
    // Why the recording failed (file not creatable, disk full), naming the file; "" when fine.
    const std::string& recording_error() const;
    std::string status_text(Ticks now);  // a short line for beside the screen

    // --- live devices ---
    bool live_input() const;
    // The machine waits for the user, so the live devices are not served for a while: the
    // input starts again from its newest samples when the program next reads it, and the
    // output records nothing until the next change. Returns what went wrong with the live
    // devices since the last call (samples lost, a failing device), one line each; "" when
    // nothing did.
    std::string idle(Ticks now);

private:
    struct Impl;
    bool input_bit_after_change(Ticks now);

    // The common cases of input_bit() are inline: a polling loop costs one compare until the
    // next change, and passing an edge to one whose time is known a few more. Impl works on
    // these through references.
    struct Passing {
        static constexpr std::size_t k_timed_edges = 64;
        std::size_t cursor = 0;  // edges[cursor] is the next edge the head meets
        // The times at which the head meets the edges from timed_from up to timed_end (a
        // stretch of edges at one speed, worked out together); anything that moves the head
        // otherwise (a change of speed, of the motor, of the edges) empties it.
        std::size_t timed_from = 0;
        std::size_t timed_end = 0;
        Ticks last_seen = 0;  // latest time given to a control call
        std::array<Ticks, k_timed_edges> edge_ticks{};
    };
    Ticks stable_until_ = 0;
    bool stable_bit_ = false;
    Passing passing_;
    std::unique_ptr<Impl> impl_;
};

// The live devices that can be used, one a line, or an error text when none can be listed.
std::optional<std::string> list_live_devices(std::string& listing);

}  // namespace pc
