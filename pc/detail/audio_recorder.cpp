#include "pc/detail/audio_recorder.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace pc::detail {

namespace {

constexpr std::size_t k_buffer_samples = 8192;

struct Extension {
    std::string_view name;
    int format;
};

constexpr std::array k_extensions{
    Extension{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    Extension{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    Extension{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    Extension{"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    Extension{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    Extension{"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    Extension{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    Extension{"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    Extension{"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    Extension{"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    Extension{"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    Extension{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

// The extension in lower case, "" when the name has none.
std::string extension_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

AudioRecorder::~AudioRecorder() { close_with(k_hold_samples); }

std::optional<std::string> AudioRecorder::set_path(const std::string& path) {
    const std::string ext = extension_of(path);
    int format = 0;
    if (ext.empty()) format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    for (const Extension& e : k_extensions)
        if (e.name == ext) format = e.format;
    SF_INFO info{};
    info.samplerate = k_rate_hz;
    info.channels = 1;
    info.format = format;
    if (format == 0 || !sf_format_check(&info))
        return "recording " + path + " cannot be written: no audio format for '." + ext +
               "' (use .wav, .flac or .ogg)";
    const bool exists = ::access(path.c_str(), F_OK) == 0;
    if (::access(exists ? path.c_str() : directory_of(path).c_str(), W_OK) != 0)
        return "recording " + path + " cannot be written: " + std::strerror(errno);
    path_ = path;
    format_ = format;
    return std::nullopt;
}

void AudioRecorder::level(Ticks when, bool high) {
    if (!active() || finished_ || !error_.empty()) return;
    if (!started_) {
        SF_INFO info{};
        info.samplerate = k_rate_hz;
        info.channels = 1;
        info.format = format_;
        file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (!file_) {
            fail(sf_strerror(nullptr));
            return;
        }
        buffer_.assign(k_buffer_samples, 0);
        used_ = 0;
        started_ = true;
        high_ = high;
        run_start_ = when;
        return;
    }
    if (high == high_) return;
    when = std::max(when, run_start_);
    const std::uint64_t delta = when - run_start_;
    std::uint64_t samples;
    if (delta < (~std::uint64_t{0} - k_osc_hz) / k_rate_hz) {  // the usual case: 64 bits do
        const std::uint64_t num = delta * k_rate_hz + carry_;
        carry_ = num % k_osc_hz;
        samples = num / k_osc_hz;
    } else {
        const unsigned __int128 num = static_cast<unsigned __int128>(delta) * k_rate_hz + carry_;
        carry_ = static_cast<std::uint64_t>(num % k_osc_hz);
        samples = static_cast<std::uint64_t>(num / k_osc_hz);
    }
    write_run(samples, false);
    high_ = high;
    run_start_ = when;
}

void AudioRecorder::finish(Ticks when) {
    const unsigned __int128 num =
        static_cast<unsigned __int128>(when > run_start_ ? when - run_start_ : 0) * k_rate_hz +
        carry_;
    close_with(static_cast<std::uint64_t>(num / k_osc_hz));
}

void AudioRecorder::close_with(std::uint64_t last_run_samples) {
    if (finished_) return;
    finished_ = true;
    if (!file_) return;
    if (error_.empty()) {
        write_run(last_run_samples, true);
        flush();
    }
    if (sf_close(file_) != 0 && error_.empty()) fail("closing failed");
    file_ = nullptr;
}

void AudioRecorder::write_run(std::uint64_t samples, bool hold_only) {
    const std::uint64_t held = std::min(samples, k_hold_samples);
    put(high_ ? k_high : k_low, held);
    if (!hold_only) put(0, samples - held);
}

void AudioRecorder::put(std::int16_t value, std::uint64_t count) {
    while (count > 0 && error_.empty()) {
        const auto room = static_cast<std::uint64_t>(k_buffer_samples - used_);
        const auto n = static_cast<std::size_t>(std::min(room, count));
        std::fill_n(buffer_.data() + used_, n, value);
        used_ += n;
        count -= n;
        if (used_ == k_buffer_samples) flush();
    }
}

void AudioRecorder::flush() {
    if (used_ == 0 || !file_) return;
    const auto n = static_cast<sf_count_t>(used_);
    if (sf_write_short(file_, buffer_.data(), n) != n) {
        fail(sf_strerror(file_));
        return;
    }
    written_ += used_;
    used_ = 0;
}

void AudioRecorder::fail(const std::string& why) {
    error_ = "recording " + path_ + " failed: " + why;
    used_ = 0;
}

}  // namespace pc::detail
