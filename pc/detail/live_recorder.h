// Records the interface's output level on a live output device, as the file recorder does
// (the same levels, hold time and exact run lengths: audio_recorder.h), in short blocks that
// wait for the device, so that writing never runs ahead of what the device can take.
//
// While the program waits for the user nothing is recorded: pause() sends the run so far
// and the next change starts afresh, so a menu costs no silence on the tape beyond the real
// time it takes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/types.h"

namespace pc::detail {

class AudioOut;

class LiveRecorder {
public:
    static constexpr std::size_t k_block_samples = 480;  // 10 ms at 48 kHz

    LiveRecorder();
    ~LiveRecorder();
    LiveRecorder(const LiveRecorder&) = delete;
    LiveRecorder& operator=(const LiveRecorder&) = delete;

    // Opens the device (see audio_device.h); an error text naming it when that fails.
    std::optional<std::string> open(const std::string& name);
    bool active() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    bool running() const { return started_; }  // false before the first change after a pause

    void level(Ticks when, bool high);
    void pause(Ticks when);
    // Sends what is pending and waits until it has been played. Later changes are ignored.
    void finish(Ticks when);

    std::uint64_t samples_written() const { return written_ + buffer_.size(); }
    std::uint64_t take_lost_frames();
    // The failure of the device, empty when none.
    const std::string& error() const;

private:
    std::uint64_t samples_until(Ticks when);
    void write_run(std::uint64_t samples, bool hold_only);
    void put(std::int16_t value, std::uint64_t count);
    void flush();

    std::string name_;
    std::unique_ptr<AudioOut> out_;
    bool started_ = false;
    bool finished_ = false;
    bool high_ = false;
    Ticks run_start_ = 0;
    std::uint64_t carry_ = 0;  // remainder of the tick-to-sample conversion, in 1/k_osc_hz
    std::uint64_t written_ = 0;
    std::vector<std::int16_t> buffer_;
};

}  // namespace pc::detail
