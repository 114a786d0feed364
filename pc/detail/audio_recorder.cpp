/*
 * Turns a series of timed level changes into mono 16-bit samples and hands them to libsndfile. A
 * path is checked and tied to a format first; the first change then creates the file, and each
 * later one writes the run that it ends. Samples pass through one buffer that goes to disk when
 * full and at the close. The first error is kept and stops further writing, but the file handle
 * stays open until the recorder is finished or destroyed.
 */
#include "pc/detail/audio_recorder.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace pc::detail {

namespace {

constexpr std::size_t k_buffer_samples = 8192;

// Formats whose header counts the data in 32 bits hold at most this much; the recording
// stops there (a wrapped count would make the whole file unreadable). Well below 4 GiB, so
// the header and any trailing chunks fit too.
constexpr std::uint64_t k_32_bit_data_limit = 0xffff'ffffULL - (1u << 20);

struct Extension {
    std::string_view name;
    int format;
    std::uint64_t data_limit = 0;  // bytes of sample data the format can hold, 0 = no limit
};

// Plain WAV, which every player reads; a recording that would outgrow it stops at its limit
// (.rf64, .w64, .caf and .flac count in 64 bits).
constexpr int k_wav_format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

constexpr std::array k_extensions{
    Extension{"wav", k_wav_format, k_32_bit_data_limit},
    Extension{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    Extension{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    Extension{"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    Extension{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    Extension{"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, k_32_bit_data_limit},
    Extension{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, k_32_bit_data_limit},
    Extension{"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, k_32_bit_data_limit},
    Extension{"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    Extension{"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    Extension{"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    Extension{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

// The extension in lower case, "" when the name has none.
std::string extension_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "v1.2/take" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes outside ASCII may have as plain char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Without finish() the end time of the last run is unknown, so it gets the full hold time, 96
// samples. After finish() this does nothing.
AudioRecorder::~AudioRecorder() { close_with(k_hold_samples); }

std::optional<std::string> AudioRecorder::set_path(const std::string& path) {
    const std::string ext = extension_of(path);
    int format = 0;
    std::uint64_t data_limit = 0;
    if (ext.empty()) {
        format = k_wav_format;
        data_limit = k_32_bit_data_limit;
    }
    // An empty extension matches no entry, so the WAV defaults above survive; an unknown one
    // leaves format at 0 and is refused below.
    for (const Extension& e : k_extensions) {
        if (e.name != ext) continue;
        format = e.format;
        data_limit = e.data_limit;
    }
    SF_INFO info{};
    info.samplerate = k_rate_hz;
    info.channels = 1;
    info.format = format;
    if (format == 0 || !sf_format_check(&info))
        return "recording " + path + " cannot be written: no audio format for '." + ext +
               "' (use .wav, .flac or .ogg)";
    const bool exists = ::access(path.c_str(), F_OK) == 0;
    struct stat st {};
    // A named pipe would block the recording until something reads it; a device (/dev/null)
    // takes what comes.
    if (exists && ::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return "recording " + path + " cannot be written: it is a directory";
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
            return "recording " + path + " cannot be written: it is a named pipe, not a file";
    }
    // An existing file must itself be writable; for a new one the directory must be.
    if (::access(exists ? path.c_str() : directory_of(path).c_str(), W_OK) != 0)
        return "recording " + path + " cannot be written: " + std::strerror(errno);
    // Members change only after every check has passed, so a refused path leaves the earlier
    // choice in force.
    path_ = path;
    format_ = format;
    // Bytes become 16-bit samples: the 32-bit limit gives 2,146,959,359 of them, about 12.4 hours
    // at 48 kHz.
    sample_limit_ = data_limit != 0 ? data_limit / sizeof(std::int16_t) : ~std::uint64_t{0};
    return std::nullopt;
}

void AudioRecorder::level(Ticks when, bool high) {
    if (!active() || finished_ || !error_.empty()) return;
    // The first change only opens the file and marks where the first run starts; no samples are
    // due until that run ends.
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
    // A repeated level leaves run_start_ alone, so the run simply grows.
    if (high == high_) return;
    // A time before the run's start would wrap the unsigned subtraction; it counts as a run of
    // length zero.
    when = std::max(when, run_start_);
    const std::uint64_t delta = when - run_start_;
    std::uint64_t samples;
    // carry_ is always below k_osc_hz, so under this bound delta * k_rate_hz + carry_ cannot
    // overflow. With a 1,000,000 Hz clock, for example, 417 ticks give 20,016,000: 20 samples, and
    // 16,000 carried.
    if (delta < (~std::uint64_t{0} - k_osc_hz) / k_rate_hz) {  // the usual case: 64 bits do
        const std::uint64_t num = delta * k_rate_hz + carry_;
        carry_ = num % k_osc_hz;
        samples = num / k_osc_hz;
    } else {
        const unsigned __int128 num = static_cast<unsigned __int128>(delta) * k_rate_hz + carry_;
        carry_ = static_cast<std::uint64_t>(num % k_osc_hz);
        samples = static_cast<std::uint64_t>(num / k_osc_hz);
    }
    // high_ still holds the level of the run that just ended, so this must come before it is
    // updated.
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
    // No file means that no change ever came or that opening failed.
    if (!file_) return;
    if (error_.empty()) {
        write_run(last_run_samples, true);
        flush();
    }
    // Closing happens even after an error, to release the handle, but must not replace the earlier
    // message.
    if (sf_close(file_) != 0 && error_.empty()) fail("closing failed");
    file_ = nullptr;
}

// A 20 ms run is 960 samples: 96 at the level, then 864 of silence. With hold_only the silence is
// dropped.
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
        // flush() empties the buffer whether it succeeds or fails, so the next pass has room or
        // the loop ends on the error.
        if (used_ == k_buffer_samples) flush();
    }
}

void AudioRecorder::flush() {
    if (used_ == 0 || !file_) return;
    // The inner min keeps room at 0, not wrapped, if the limit was set below what is already
    // written.
    const std::uint64_t room = sample_limit_ - std::min(sample_limit_, written_);
    // With a limit of 10,000 and 8,192 written, a full buffer has room for 1,808: those are
    // written, then the recording fails. Ending exactly on the limit is no error.
    const bool full = used_ > room;
    const auto n = static_cast<sf_count_t>(full ? room : used_);
    if (n > 0 && sf_write_short(file_, buffer_.data(), n) != n) {
        // The header is brought up to date at the close: the file stays a readable recording
        // of what reached the disk before the failure.
        std::string why = sf_strerror(file_);
        while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
        fail(why + "; " + kept_text());
        return;
    }
    written_ += static_cast<std::uint64_t>(n);
    used_ = 0;
    if (full)
        fail("the format holds no more than 4 GB; the recording stopped there (.rf64, .w64 and "
             ".flac have no such limit)");
}

std::string AudioRecorder::kept_text() const {
    if (written_ == 0) return "the file holds none of it";
    char text[96];
    std::snprintf(text, sizeof text, "the file keeps the first %.1f s, a readable recording",
                  static_cast<double>(written_) / k_rate_hz);
    return text;
}

// Unwritten samples are dropped so that samples_written() counts only those passed on
// successfully.
void AudioRecorder::fail(const std::string& why) {
    error_ = "recording " + path_ + " failed: " + why;
    used_ = 0;
}

}  // namespace pc::detail
