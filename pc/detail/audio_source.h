// Streams a tape image from disk as mono float frames, one block at a time, through libsndfile.
// Only one block of decoded audio is held; the file is never loaded whole. Images of 8- or
// 16-bit PCM are read as integers, a whole block ahead, and converted here to the floats
// libsndfile would give (the sample over 32,768; exact in a float).
//
// A live input (a device name, see audio_device.h) plays the same way, in short blocks that
// are read as they arrive: it has no length until the device fails, seeking starts again
// with the newest samples at the given frame, and the level of what arrives is metered.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/detail/channel_choice.h"
#include "pc/tape_deck.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace pc::detail {

class AudioIn;

class AudioSource {
public:
    static constexpr std::size_t k_block_frames = 16384;
    static constexpr std::size_t k_live_block_frames = 480;  // 10 ms at 48 kHz
    static constexpr std::uint64_t k_unknown_length = ~std::uint64_t{0};

    AudioSource();
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // Opens `path` (a file or a live device); an error text naming it when it cannot be played.
    std::optional<std::string> open(const std::string& path, ChannelSelect channel);
    // As open(), for one more reader of a file that has been opened and played: its first
    // block is not tried again, and only libsndfile's own open is made under `library_lock`
    // (it keeps the error of a failed open in one place for all), so that readers opened at
    // once on several threads wait for each other only there.
    std::optional<std::string> open_again(const std::string& path, ChannelSelect channel,
                                          std::mutex& library_lock);
    void close();
    bool is_open() const { return file_ != nullptr || live_ != nullptr; }
    bool is_live() const { return live_ != nullptr; }

    std::uint32_t rate_hz() const { return rate_hz_; }
    // Frames in the image as far as known: the header's count until the data runs out early;
    // k_unknown_length for a stream that does not say.
    std::uint64_t length_frames() const { return length_frames_; }
    // True when the image ended before its header said (truncated or damaged).
    bool cut_short() const { return cut_short_; }

    // Whether a second source of the same image reads, from any frame it is wound to, exactly
    // the samples this one reads there: a mono file of PCM or float samples in a container
    // that libsndfile winds to the frame, its length known and not found short.
    bool reads_alike_anywhere() const;
    // The image's path and the channel asked for, as opened.
    const std::string& path() const { return path_; }
    ChannelSelect channel() const { return channel_; }

    // Moves the read position to `frame` (clamped to the length).
    void seek(std::uint64_t frame);
    std::uint64_t read_position() const { return read_position_; }
    // Decodes the next block of the selected channel, at most `at_most` frames and at most the
    // block size; empty at the end.
    std::span<const float> read_block(std::size_t at_most = k_block_frames);
    // Reads blocks of at most `frames` (1 .. k_block_frames) from here on, in buffers of that
    // size; k_block_frames at first.
    void set_block_frames(std::size_t frames);

    // --- live input ---
    // The peak level of the last blocks (0 .. 1, falling back slowly like a recorder's
    // meter), and whether the input clipped within the last two seconds.
    float meter_peak() const { return meter_peak_; }
    bool clipping() const { return clip_blocks_ > 0; }
    void reset_meter();
    // Frames the device dropped since the last call; the failure that ended the input.
    std::uint64_t take_lost_frames();
    const std::string& live_error() const;

private:
    std::optional<std::string> open_file(const std::string& path, ChannelSelect channel,
                                         std::mutex* library_lock);
    std::optional<std::string> open_live(const std::string& name, ChannelSelect channel);
    // Opens the image's file again, at its start (false: it cannot be, or is another now).
    bool open_at_start();
    std::span<const float> read_live_block();
    void size_buffers();
    std::span<const float> pick_channel(const float* in, std::size_t n);
    std::int64_t read_integers(float* out, std::int64_t frames);
    void forget_read_ahead() {
        ahead_from_ = 0;
        ahead_frames_ = 0;
        ahead_short_ = false;
    }

    std::unique_ptr<AudioIn> live_;
    float meter_peak_ = 0.0f;
    std::uint32_t clip_blocks_ = 0;
    sf_private_tag* file_ = nullptr;
    std::string path_;
    ChannelChoice channel_choice_;  // of a stereo image
    std::uint32_t rate_hz_ = 0;
    int channels_ = 0;
    std::uint64_t length_frames_ = 0;
    std::uint64_t read_position_ = 0;
    bool cut_short_ = false;
    bool integer_pcm_ = false;  // 8- or 16-bit PCM: read as integers
    bool seeks_exactly_ = false;
    std::size_t block_frames_ = k_block_frames;
    ChannelSelect channel_ = ChannelSelect::left;
    // Integer PCM is read ahead, a whole block of frames at a time whatever the blocks asked
    // for (one call to the system for several small ones): frames [ahead_from_, ahead_from_ +
    // ahead_frames_) of the image, interleaved; ahead_short_: the data ended in them.
    std::vector<std::int16_t> integers_;
    std::uint64_t ahead_from_ = 0;
    std::size_t ahead_frames_ = 0;
    bool ahead_short_ = false;
    std::vector<float> interleaved_;
    std::vector<float> mono_;
};

}  // namespace pc::detail
