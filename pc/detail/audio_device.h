// Live sound devices: the sound card's input (a cassette deck playing into line-in) and its
// output (recording onto a cassette). Small and backend-neutral; a device is chosen by name:
//
//   pulse:        the default input or output of the sound server (PulseAudio or PipeWire)
//   pulse:NAME    a named source or sink, as `--list-devices` shows them
//
// Any other name is a file. Reads and writes block: the device's sample clock sets the pace.
// The devices are real-time, so a backend may look at the wall clock to notice samples that
// were lost because they were not read or written in time (the sound server reports none).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pc::detail {

inline constexpr std::uint32_t k_live_rate_hz = 48'000;

// True for a name that selects a live device rather than a file.
bool is_live_device(std::string_view name);

class AudioIn {
public:
    virtual ~AudioIn() = default;
    virtual int channels() const = 0;  // interleaved channels of read()
    // Waits until a whole buffer of frames has arrived; false on a failure (see error()).
    virtual bool read(std::span<float> interleaved) = 0;
    // Throws away what has arrived and not been read: reading goes on with the newest samples.
    virtual void discard_backlog() = 0;
    // Frames the device dropped since the last call because they were not read in time.
    virtual std::uint64_t take_lost_frames() = 0;
    virtual const std::string& error() const = 0;
};

class AudioOut {
public:
    virtual ~AudioOut() = default;
    // Waits until the device has room; false on a failure (see error()).
    virtual bool write(std::span<const std::int16_t> mono) = 0;
    // The writer stops for a while (the program waits for the user): the silence that
    // follows is not a loss.
    virtual void pause() = 0;
    // Waits until everything written has been played.
    virtual bool drain() = 0;
    // Frames of silence the device played since the last call because the writer was late.
    virtual std::uint64_t take_lost_frames() = 0;
    virtual const std::string& error() const = 0;
};

// Opens the device named `name` (see above) at k_live_rate_hz; an error text naming the
// device when that fails.
std::unique_ptr<AudioIn> open_audio_in(const std::string& name, std::string& error);
std::unique_ptr<AudioOut> open_audio_out(const std::string& name, std::string& error);

// The devices that can be used, one a line, or an error text when none can be listed.
std::optional<std::string> list_audio_devices(std::string& listing);

}  // namespace pc::detail
