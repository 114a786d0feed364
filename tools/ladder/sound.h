// Sound files of the ladder tools as plain float samples (interleaved channels), read and
// written through libsndfile. Writing clamps to full scale and rounds to the file's PCM
// width, so a file holds exactly the samples the degradation made.
#pragma once

#include <string>
#include <vector>

namespace ladder {

struct Sound {
    int rate_hz = 48000;
    int channels = 1;
    std::vector<float> samples;  // interleaved, full scale +-1

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
};

enum class Encoding { pcm16, pcm8, mp3 };

// Throws std::runtime_error with the file name and libsndfile's reason.
Sound read_sound(const std::string& path);
// mp3_kbps is the constant bit rate of an MP3 file (32 to 320); ignored otherwise.
void write_sound(const std::string& path, const Sound& sound, Encoding encoding = Encoding::pcm16,
                 int mp3_kbps = 128);

double peak(const Sound& sound);
double mean_square(const Sound& sound);
// Scales every sample so that the peak is `target` (nothing for a silent sound).
void normalise_peak(Sound& sound, double target);

}  // namespace ladder
