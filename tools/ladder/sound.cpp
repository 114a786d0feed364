/*
 * Moves audio between files and float samples through libsndfile, and offers a few level measures
 * on those samples. Reading keeps the file's rate and channel count in the Sound, and writing
 * takes them from there, so a change of either carries through to the file. Failures are thrown as
 * exceptions, and the handle is closed on the way out.
 */
#include "tools/ladder/sound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ladder {

namespace {

struct File {
    SNDFILE* f = nullptr;
    ~File() {
        if (f) sf_close(f);
    }
};

[[noreturn]] void fail(const std::string& what, const std::string& path, SNDFILE* f) {
    // With a null handle sf_strerror gives the reason for the last failed open, which is why the
    // open errors pass nullptr.
    throw std::runtime_error(what + " " + path + ": " + sf_strerror(f));
}

int format_of(Encoding e) {
    switch (e) {
        case Encoding::pcm8: return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        case Encoding::mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        case Encoding::pcm16: break;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

// libsndfile's MPEG encoder maps the compression level 0..1 linearly onto 320..32 kbit/s
// (MPEG-1 rates, 32 kHz and up) in constant bit-rate mode.
void set_bit_rate(SNDFILE* f, int kbps, const std::string& path) {
    // The commands' return values differ between them; the error state tells.
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    // 320 kbit/s gives level 0, 32 gives 1, and 64 gives (320 - 64) / 288 = 0.889.
    double level = (320.0 - std::clamp(kbps, 32, 320)) / (320.0 - 32.0);
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    if (sf_error(f) != SF_ERR_NO_ERROR) fail("cannot set the bit rate for", path, f);
}

}  // namespace

Sound read_sound(const std::string& path) {
    SF_INFO info{};
    File file{sf_open(path.c_str(), SFM_READ, &info)};
    if (!file.f) fail("cannot read", path, nullptr);
    Sound s;
    s.rate_hz = info.samplerate;
    s.channels = info.channels;
    s.samples.resize(static_cast<std::size_t>(info.frames) *
                     static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file.f, s.samples.data(), info.frames);
    // Cut to the frames actually delivered, so a file shorter than its header says leaves no zeros
    // at the end.
    s.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    return s;
}

void write_sound(const std::string& path, const Sound& sound, Encoding encoding, int mp3_kbps) {
    SF_INFO info{};
    info.samplerate = sound.rate_hz;
    info.channels = sound.channels;
    info.format = format_of(encoding);
    File file{sf_open(path.c_str(), SFM_WRITE, &info)};
    if (!file.f) fail("cannot write", path, nullptr);
    if (encoding == Encoding::mp3) set_bit_rate(file.f, mp3_kbps, path);
    // Integer samples of our own rounding: libsndfile's float conversion would wrap at
    // full scale instead of clipping.
    std::vector<int> ints(sound.samples.size());
    const double full = 2147483647.0;
    const double step = encoding == Encoding::pcm8 ? 128.0 : 32768.0;
    for (std::size_t i = 0; i < ints.size(); ++i) {
        // Rounding to the file's own step first leaves the lower bits zero, so narrowing loses
        // nothing: 0.5 becomes 16384 / 32768 and then 2^30.
        const double q =
            std::round(std::clamp(static_cast<double>(sound.samples[i]), -1.0, 1.0) * step) / step;
        // +1.0 would scale to 2^31, one more than an int holds, so it is held at 2147483647; -1.0
        // fits exactly.
        ints[i] = static_cast<int>(std::clamp(q * 2147483648.0, -full - 1, full));
    }
    const auto frames = static_cast<sf_count_t>(sound.frames());
    if (sf_writef_int(file.f, ints.data(), frames) != frames) fail("cannot write", path, file.f);
}

double peak(const Sound& sound) {
    double p = 0;
    for (float x : sound.samples) p = std::max(p, static_cast<double>(std::fabs(x)));
    return p;
}

// Averages over the samples of all channels together, so a silent second channel halves the value.
double mean_square(const Sound& sound) {
    if (sound.samples.empty()) return 0;
    double sum = 0;
    for (float x : sound.samples) sum += static_cast<double>(x) * x;
    return sum / static_cast<double>(sound.samples.size());
}

void normalise_peak(Sound& sound, double target) {
    const double p = peak(sound);
    // Dividing by a zero peak would give an infinite gain and turn the silent samples into NaN.
    if (p == 0) return;
    const auto g = static_cast<float>(target / p);
    for (float& x : sound.samples) x *= g;
}

}  // namespace ladder
