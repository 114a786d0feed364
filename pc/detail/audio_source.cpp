#include "pc/detail/audio_source.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "pc/detail/audio_device.h"

namespace pc::detail {

namespace {

// Outside this range a file is not a tape recording we can make sense of: below two samples
// a period of the 2400 Hz tone its half-waves cannot be told apart.
constexpr int k_min_rate_hz = 4'800;
constexpr int k_max_rate_hz = 384'000;
constexpr int k_max_channels = 8;
// The meter falls about 13 dB a second; a clip shows for two seconds.
constexpr float k_meter_fall_per_block = 0.985f;
constexpr std::uint32_t k_clip_hold_blocks = 200;
constexpr float k_clip_level = 32'700.0f / 32'768.0f;

// Containers of uncompressed samples that libsndfile reads as they are stored.
bool plain_container(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_AU: return true;
        default: return false;
    }
}

// 8- and 16-bit PCM in those, which libsndfile reads with its plain integer code, the float
// read scaling each sample by 1/32,768 (8-bit samples come as multiples of 256).
bool plain_pcm(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return plain_container(format);
        default: return false;
    }
}

// PCM or float samples in those, which libsndfile seeks to the frame (no compressed stream):
// reading from any frame it seeks to gives the samples a read from the start gives there.
bool seeks_exactly(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return plain_container(format);
        default: return false;
    }
}

std::string refusal(const std::string& path, const std::string& why) {
    return "tape image " + path + " cannot be played: " + why;
}

}  // namespace

AudioSource::AudioSource() = default;
AudioSource::~AudioSource() { close(); }

void AudioSource::close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    live_.reset();
    reset_meter();
    rate_hz_ = 0;
    length_frames_ = 0;
    read_position_ = 0;
    cut_short_ = false;
    forget_read_ahead();
}

std::optional<std::string> AudioSource::open(const std::string& path, ChannelSelect channel) {
    close();
    if (is_live_device(path)) return open_live(path, channel);
    if (auto refused = open_file(path, channel, nullptr)) return refused;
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

std::optional<std::string> AudioSource::open_again(const std::string& path, ChannelSelect channel,
                                                   std::mutex& library_lock) {
    close();
    return open_file(path, channel, &library_lock);
}

std::optional<std::string> AudioSource::open_file(const std::string& path, ChannelSelect channel,
                                                  std::mutex* library_lock) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return refusal(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return refusal(path, "it is a directory");
    // A named pipe would block the start until something writes to it, and neither it nor a
    // device can be wound.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return refusal(path, "it is a named pipe, not a file");
    if (!S_ISREG(st.st_mode)) return refusal(path, "it is a device, not a file");

    SF_INFO info{};
    SNDFILE* file;
    std::string failure;
    {
        std::unique_lock<std::mutex> lock;
        if (library_lock) lock = std::unique_lock(*library_lock);
        file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) failure = sf_strerror(nullptr);
    }
    if (!file) return refusal(path, "not a readable audio file (" + failure + ")");
    auto reject = [&](const std::string& why) {
        sf_close(file);
        return refusal(path, why);
    };
    if (info.samplerate < k_min_rate_hz)
        return reject("its sample rate of " + std::to_string(info.samplerate) +
                      " Hz is too low for the 2400 Hz tone (at least " +
                      std::to_string(k_min_rate_hz) + " Hz)");
    if (info.samplerate > k_max_rate_hz)
        return reject("unsupported sample rate " + std::to_string(info.samplerate) + " Hz");
    if (info.channels < 1 || info.channels > k_max_channels)
        return reject("unsupported number of channels " + std::to_string(info.channels));

    file_ = file;
    path_ = path;
    rate_hz_ = static_cast<std::uint32_t>(info.samplerate);
    channels_ = info.channels;
    channel_choice_.reset(rate_hz_, channel);  // a mono image plays the same on any setting
    integer_pcm_ = plain_pcm(info.format);
    seeks_exactly_ = seeks_exactly(info.format);
    channel_ = channel;
    // Some streams do not know their length: the end is found by reading.
    length_frames_ = info.frames == SF_COUNT_MAX ? k_unknown_length
                     : info.frames > 0           ? static_cast<std::uint64_t>(info.frames)
                                                 : 0;
    size_buffers();
    return std::nullopt;
}

void AudioSource::size_buffers() {
    // A mono image is decoded straight into the output block: it needs no interleaved one.
    interleaved_.assign(channels_ > 1 ? block_frames_ * static_cast<std::size_t>(channels_) : 0,
                        0.0f);
    mono_.assign(block_frames_, 0.0f);
    integers_.clear();
    integers_.shrink_to_fit();
    forget_read_ahead();
}

void AudioSource::set_block_frames(std::size_t frames) {
    block_frames_ = std::clamp<std::size_t>(frames, 1, k_block_frames);
    if (file_) size_buffers();
}

bool AudioSource::reads_alike_anywhere() const {
    return file_ != nullptr && seeks_exactly_ && channels_ == 1 && !cut_short_ &&
           length_frames_ != k_unknown_length;
}

void AudioSource::seek(std::uint64_t frame) {
    if (live_) {
        // The live tape cannot be wound: the newest samples go on at `frame`.
        live_->discard_backlog();
        channel_choice_.restart();
        read_position_ = std::min(frame, length_frames_);
        return;
    }
    if (!file_) return;
    channel_choice_.restart();
    forget_read_ahead();
    frame = std::min(frame, length_frames_);
    if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0) {
        read_position_ = frame;
        return;
    }
    // Not seekable (some compressed streams): start over and skip forward. A damaged stream
    // may not even wind back to its start once it has been read to its end: it is opened
    // again. Where neither works the tape has ended, and one whose length was not known ends
    // here (else the head would never reach its end, and a read would wait for ever).
    if (sf_seek(file_, 0, SEEK_SET) < 0 && !open_at_start()) {
        if (length_frames_ == k_unknown_length) {
            length_frames_ = frame;
            cut_short_ = true;
        }
        read_position_ = length_frames_;
        return;
    }
    read_position_ = 0;
    while (read_position_ < frame) {
        const auto want =
            static_cast<sf_count_t>(std::min<std::uint64_t>(block_frames_, frame - read_position_));
        float* skipped = channels_ == 1 ? mono_.data() : interleaved_.data();
        const sf_count_t got = sf_readf_float(file_, skipped, want);
        if (got <= 0) {
            length_frames_ = read_position_;
            cut_short_ = true;
            return;
        }
        read_position_ += static_cast<std::uint64_t>(got);
    }
}

bool AudioSource::open_at_start() {
    SF_INFO info{};
    SNDFILE* again = sf_open(path_.c_str(), SFM_READ, &info);
    if (!again) return false;
    // The same image still (not one put in its place since).
    if (info.samplerate != static_cast<int>(rate_hz_) || info.channels != channels_) {
        sf_close(again);
        return false;
    }
    sf_close(file_);
    file_ = again;
    return true;
}

std::span<const float> AudioSource::read_block(std::size_t at_most) {
    if (live_) return read_live_block();
    if (!file_ || read_position_ >= length_frames_) return {};
    const auto want = static_cast<sf_count_t>(
        std::min<std::uint64_t>(std::min(at_most, block_frames_), length_frames_ - read_position_));
    // A mono image is decoded straight into the output block.
    float* target = channels_ == 1 ? mono_.data() : interleaved_.data();
    const sf_count_t got =
        integer_pcm_ ? read_integers(target, want) : sf_readf_float(file_, target, want);
    if (got < want) {
        // The data ends (or breaks off) before the header said: the tape ends there.
        length_frames_ = read_position_ + static_cast<std::uint64_t>(std::max<sf_count_t>(got, 0));
        cut_short_ = true;
    }
    if (got <= 0) return {};
    const auto n = static_cast<std::size_t>(got);
    read_position_ += n;
    if (channels_ == 1) return {mono_.data(), n};
    return pick_channel(interleaved_.data(), n);
}

// 8- and 16-bit PCM come as 16-bit integers (8-bit ones shifted up, as libsndfile gives
// them) and are scaled here, to the values libsndfile's own conversion gives (a multiplication
// by a power of two is exact), in a loop that vectorises. The frames come from those read
// ahead, and a block's worth more is read where they run out: fewer than `frames` only where
// the data ends.
sf_count_t AudioSource::read_integers(float* out, sf_count_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    constexpr float k_scale = 1.0f / 32768.0f;
    std::uint64_t at = read_position_;
    sf_count_t done = 0;
    while (done < frames) {
        if (at >= ahead_from_ + ahead_frames_) {  // (reads only go on: a wind forgets them)
            if (ahead_short_) break;  // the data ended here
            // The file stands where the frames read ahead end (or where it was wound to).
            const auto ask = static_cast<sf_count_t>(
                std::min<std::uint64_t>(k_block_frames, length_frames_ - at));
            integers_.resize(static_cast<std::size_t>(ask) * channels);
            const sf_count_t got = sf_readf_short(file_, integers_.data(), ask);
            ahead_from_ = at;
            ahead_frames_ = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
            ahead_short_ = got < ask;
            if (ahead_frames_ == 0) break;
        }
        const auto offset = static_cast<std::size_t>(at - ahead_from_);
        const std::size_t n =
            std::min(static_cast<std::size_t>(frames - done), ahead_frames_ - offset);
        const std::int16_t* in = integers_.data() + offset * channels;
        float* to = out + static_cast<std::size_t>(done) * channels;
        for (std::size_t i = 0; i < n * channels; ++i) to[i] = static_cast<float>(in[i]) * k_scale;
        done += static_cast<sf_count_t>(n);
        at += n;
    }
    return done;
}

std::span<const float> AudioSource::pick_channel(const float* in, std::size_t n) {
    if (channels_ == 1) {
        std::copy(in, in + n, mono_.begin());
        return {mono_.data(), n};
    }
    channel_choice_.pick(in, static_cast<std::size_t>(channels_), n, mono_.data());
    return {mono_.data(), n};
}

std::optional<std::string> AudioSource::open_live(const std::string& name, ChannelSelect channel) {
    std::string error;
    live_ = open_audio_in(name, error);
    if (!live_) return error;
    path_ = name;
    rate_hz_ = k_live_rate_hz;
    channels_ = live_->channels();
    channel_choice_.reset(rate_hz_, channel);
    length_frames_ = k_unknown_length;
    interleaved_.assign(k_live_block_frames * static_cast<std::size_t>(channels_), 0.0f);
    mono_.assign(k_live_block_frames, 0.0f);
    return std::nullopt;
}

// Waits for the next block; when the device fails the tape ends here.
std::span<const float> AudioSource::read_live_block() {
    if (read_position_ >= length_frames_) return {};
    if (!live_->read(interleaved_)) {
        length_frames_ = read_position_;
        cut_short_ = true;
        reset_meter();
        return {};
    }
    float peak = 0.0f;
    for (const float x : interleaved_) peak = std::max(peak, std::fabs(x));
    meter_peak_ = std::max(peak, meter_peak_ * k_meter_fall_per_block);
    if (peak >= k_clip_level) {
        clip_blocks_ = k_clip_hold_blocks;
    } else if (clip_blocks_ > 0) {
        --clip_blocks_;
    }
    read_position_ += k_live_block_frames;
    return pick_channel(interleaved_.data(), k_live_block_frames);
}

void AudioSource::reset_meter() {
    meter_peak_ = 0.0f;
    clip_blocks_ = 0;
}

std::uint64_t AudioSource::take_lost_frames() { return live_ ? live_->take_lost_frames() : 0; }

const std::string& AudioSource::live_error() const {
    static const std::string k_none;
    return live_ ? live_->error() : k_none;
}

}  // namespace pc::detail
