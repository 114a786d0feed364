// Writes the interface's output level as audio: each run between two level changes becomes a
// whole number of samples, with the remainder carried to the next run so that long-run timing
// is exact (a 2400 Hz half-wave is 10 samples at 48 kHz, a 1200 Hz one 20).
//
// A recorder's input is AC coupled: a level held for longer than k_hold_ms decays, which is
// written as silence until the next change. Nothing is written before the first change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/types.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace pc::detail {

class AudioRecorder {
public:
    static constexpr std::uint32_t k_rate_hz = 48'000;
    static constexpr std::int16_t k_high = 16'384;  // about -6 dBFS
    static constexpr std::int16_t k_low = -16'384;
    // Longer than any half-wave of the tape signal (417 us at 1200 Hz), shorter than the gap
    // between two data blocks (the ~13 ms the next block takes to fill), so that the gaps are
    // silent on the tape and no decoder finds a stray byte in them.
    static constexpr std::uint32_t k_hold_ms = 2;
    static constexpr std::uint64_t k_hold_samples = k_rate_hz * k_hold_ms / 1000;

    AudioRecorder() = default;
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Chooses the output file; the format follows the extension (.wav when there is none).
    // Returns an error text naming the file when it cannot be written in that format.
    std::optional<std::string> set_path(const std::string& path);
    bool active() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // The level changed to `high` at `when` (times never decrease). The file is created at
    // the first change.
    void level(Ticks when, bool high);
    // Writes the last run (at most the hold time of it) and closes the file. Later changes
    // are ignored.
    void finish(Ticks when);

    std::uint64_t samples_written() const { return written_ + used_; }
    // The most samples the chosen format can hold (set by set_path); a test may lower it.
    std::uint64_t sample_limit() const { return sample_limit_; }
    void set_sample_limit(std::uint64_t samples) { sample_limit_ = samples; }
    // A failure while creating or writing the file, empty when none.
    const std::string& error() const { return error_; }

private:
    void close_with(std::uint64_t last_run_samples);
    void write_run(std::uint64_t samples, bool hold_only);
    void put(std::int16_t value, std::uint64_t count);
    void flush();
    void fail(const std::string& why);
    std::string kept_text() const;  // what the file holds after a failed write

    std::string path_;
    int format_ = 0;
    sf_private_tag* file_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
    bool high_ = false;
    Ticks run_start_ = 0;
    std::uint64_t carry_ = 0;  // remainder of the tick-to-sample conversion, in 1/k_osc_hz
    std::uint64_t written_ = 0;
    std::uint64_t sample_limit_ = ~std::uint64_t{0};
    std::vector<std::int16_t> buffer_;  // k_buffer_samples long once recording started
    std::size_t used_ = 0;
    std::string error_;
};

}  // namespace pc::detail
