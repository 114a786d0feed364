/*
 * Turns timed level changes into blocks of samples for a live output device. Each change writes
 * out the run that it ends, through write_run() and put() into the buffer, which flush() sends
 * whenever it is full. pause() ends the current run and finish() also drains the device, after
 * which changes are ignored. Once the device reports an error nothing more is queued.
 */
#include "pc/detail/live_recorder.h"

#include <algorithm>

#include "pc/detail/audio_device.h"
#include "pc/detail/audio_recorder.h"

namespace pc::detail {

namespace {

static_assert(AudioRecorder::k_rate_hz == k_live_rate_hz);

}  // namespace

LiveRecorder::LiveRecorder() = default;

// The run still open gets no length here, so only samples already buffered are sent and played.
LiveRecorder::~LiveRecorder() { finish(run_start_); }

std::optional<std::string> LiveRecorder::open(const std::string& name) {
    std::string error;
    out_ = open_audio_out(name, error);
    if (!out_) return error;
    name_ = name;
    buffer_.reserve(k_block_samples);
    return std::nullopt;
}

void LiveRecorder::level(Ticks when, bool high) {
    if (!out_ || finished_ || !out_->error().empty()) return;
    if (!started_) {
        started_ = true;
        high_ = high;
        run_start_ = when;
        carry_ = 0;
        return;
    }
    if (high == high_) return;
    // A change dated before the run began counts as a run of no length.
    when = std::max(when, run_start_);
    write_run(samples_until(when), false);
    high_ = high;
    run_start_ = when;
}

void LiveRecorder::pause(Ticks when) {
    if (!out_ || finished_) return;
    if (started_) {
        write_run(samples_until(std::max(when, run_start_)), true);
        flush();
        started_ = false;
    }
    out_->pause();
}

void LiveRecorder::finish(Ticks when) {
    if (!out_ || finished_) return;
    pause(when);
    finished_ = true;
    if (out_->error().empty()) out_->drain();
}

std::uint64_t LiveRecorder::take_lost_frames() { return out_ ? out_->take_lost_frames() : 0; }

const std::string& LiveRecorder::error() const {
    static const std::string k_none;
    return out_ ? out_->error() : k_none;
}

std::uint64_t LiveRecorder::samples_until(Ticks when) {
    // The product is formed in 128 bits so that a long run cannot overflow it. Carrying the
    // remainder over keeps rounding from adding up across the runs between two pauses.
    const unsigned __int128 num =
        static_cast<unsigned __int128>(when - run_start_) * k_live_rate_hz + carry_;
    carry_ = static_cast<std::uint64_t>(num % k_osc_hz);
    return static_cast<std::uint64_t>(num / k_osc_hz);
}

void LiveRecorder::write_run(std::uint64_t samples, bool hold_only) {
    const std::uint64_t held = std::min(samples, AudioRecorder::k_hold_samples);
    put(high_ ? AudioRecorder::k_high : AudioRecorder::k_low, held);
    if (!hold_only) put(0, samples - held);
}

void LiveRecorder::put(std::int16_t value, std::uint64_t count) {
    // With an empty buffer, 1500 samples send three blocks of 480 and leave 60 waiting.
    while (count > 0 && out_->error().empty()) {
        const auto room = static_cast<std::uint64_t>(k_block_samples - buffer_.size());
        const auto n = static_cast<std::size_t>(std::min(room, count));
        buffer_.insert(buffer_.end(), n, value);
        count -= n;
        if (buffer_.size() == k_block_samples) flush();
    }
}

void LiveRecorder::flush() {
    if (buffer_.empty()) return;
    // Only blocks that the device took are counted, but the buffer is emptied either way.
    if (out_->write(buffer_)) written_ += buffer_.size();
    buffer_.clear();
}

}  // namespace pc::detail
