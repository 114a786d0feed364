#include "pc/detail/audio_source.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc::detail {

namespace {

// Outside this range a file is not a tape recording we can make sense of.
constexpr int k_min_rate_hz = 4'000;
constexpr int k_max_rate_hz = 384'000;
constexpr int k_max_channels = 8;

std::string refusal(const std::string& path, const std::string& why) {
    return "tape image " + path + " cannot be played: " + why;
}

}  // namespace

AudioSource::~AudioSource() { close(); }

void AudioSource::close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    rate_hz_ = 0;
    length_frames_ = 0;
    read_position_ = 0;
    cut_short_ = false;
}

std::optional<std::string> AudioSource::open(const std::string& path, ChannelSelect channel) {
    close();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return refusal(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return refusal(path, "it is a directory");

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return refusal(path,
                       std::string("not a readable audio file (") + sf_strerror(nullptr) + ")");
    auto reject = [&](const std::string& why) {
        sf_close(file);
        return refusal(path, why);
    };
    if (info.samplerate < k_min_rate_hz || info.samplerate > k_max_rate_hz)
        return reject("unsupported sample rate " + std::to_string(info.samplerate) + " Hz");
    if (info.channels < 1 || info.channels > k_max_channels)
        return reject("unsupported number of channels " + std::to_string(info.channels));
    if (channel != ChannelSelect::left && info.channels < 2)
        channel = ChannelSelect::left;  // a mono image plays the same on either setting

    file_ = file;
    path_ = path;
    channel_ = channel;
    rate_hz_ = static_cast<std::uint32_t>(info.samplerate);
    channels_ = info.channels;
    // Some streams do not know their length: the end is found by reading.
    length_frames_ = info.frames == SF_COUNT_MAX ? k_unknown_length
                     : info.frames > 0           ? static_cast<std::uint64_t>(info.frames)
                                                 : 0;
    interleaved_.assign(k_block_frames * static_cast<std::size_t>(channels_), 0.0f);
    mono_.assign(k_block_frames, 0.0f);

    // Decode the first block now, so that a file that only looks like audio is refused here.
    const auto first = read_block();
    if (first.empty()) {
        const bool damaged = sf_error(file_) != SF_ERR_NO_ERROR;
        close();
        return refusal(path, damaged ? "the audio data is damaged" : "it contains no sound");
    }
    seek(0);
    return std::nullopt;
}

void AudioSource::seek(std::uint64_t frame) {
    if (!file_) return;
    frame = std::min(frame, length_frames_);
    if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0) {
        read_position_ = frame;
        return;
    }
    // Not seekable (some compressed streams): start over and skip forward.
    if (sf_seek(file_, 0, SEEK_SET) < 0) {
        read_position_ = length_frames_;  // give up: the tape has ended
        return;
    }
    read_position_ = 0;
    while (read_position_ < frame) {
        const auto want = static_cast<sf_count_t>(
            std::min<std::uint64_t>(k_block_frames, frame - read_position_));
        const sf_count_t got = sf_readf_float(file_, interleaved_.data(), want);
        if (got <= 0) {
            length_frames_ = read_position_;
            cut_short_ = true;
            return;
        }
        read_position_ += static_cast<std::uint64_t>(got);
    }
}

std::span<const float> AudioSource::read_block() {
    if (!file_ || read_position_ >= length_frames_) return {};
    const auto want = static_cast<sf_count_t>(
        std::min<std::uint64_t>(k_block_frames, length_frames_ - read_position_));
    // A mono image is decoded straight into the output block.
    float* target = channels_ == 1 ? mono_.data() : interleaved_.data();
    const sf_count_t got = sf_readf_float(file_, target, want);
    if (got < want) {
        // The data ends (or breaks off) before the header said: the tape ends there.
        length_frames_ = read_position_ + static_cast<std::uint64_t>(std::max<sf_count_t>(got, 0));
        cut_short_ = true;
    }
    if (got <= 0) return {};
    const auto n = static_cast<std::size_t>(got);
    const auto stride = static_cast<std::size_t>(channels_);
    const float* in = interleaved_.data();
    if (channels_ == 1) {
        read_position_ += n;
        return {mono_.data(), n};
    }
    switch (channel_) {
        case ChannelSelect::left:
            for (std::size_t i = 0; i < n; ++i) mono_[i] = in[i * stride];
            break;
        case ChannelSelect::right:
            for (std::size_t i = 0; i < n; ++i) mono_[i] = in[i * stride + 1];
            break;
        case ChannelSelect::mix:
            for (std::size_t i = 0; i < n; ++i)
                mono_[i] = 0.5f * (in[i * stride] + in[i * stride + 1]);
            break;
    }
    read_position_ += n;
    return {mono_.data(), n};
}

}  // namespace pc::detail
