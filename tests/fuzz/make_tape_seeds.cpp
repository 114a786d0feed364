// Writes a small seed corpus for tape_image_fuzz into the folder given: short tape images of
// a program and of a data block in several formats (WAV of 8 and 16 bits and float, stereo,
// FLAC, Ogg Vorbis, AIFF, AU), and a long one, each behind the fuzz target's two setting
// bytes. Random bytes rarely make an audio header; these seeds give the fuzzer real ones to
// change.
#include <sndfile.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "support/scripted_pc.h"
#include "tape/tape_support.h"

namespace {

constexpr int k_rate_hz = 9600;  // two samples a 2400 Hz half-wave: small images

std::vector<float> samples_of(const tape_testing::TapeImage& image, const std::string& scratch) {
    image.write(scratch);
    SF_INFO info{};
    SNDFILE* f = sf_open(scratch.c_str(), SFM_READ, &info);
    std::vector<float> out(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

bool write_seed(const std::string& path, std::uint8_t knobs, std::uint8_t machine,
                const std::vector<float>& mono, int format, int channels,
                const std::string& scratch) {
    SF_INFO info{};
    info.samplerate = k_rate_hz;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(scratch.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> frames;
    for (float s : mono)
        for (int c = 0; c < channels; ++c) frames.push_back(c == 0 ? s : -s / 2);
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(f);
    std::ifstream in(scratch, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(knobs));
    out.put(static_cast<char>(machine));
    out << bytes;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tape_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const testing_support::TempDir scratch_dir;
    const std::string scratch = scratch_dir.file("scratch");

    tape_testing::TapeImage program(k_rate_hz);
    program.block(tape_testing::program_frame("1000 A=1:PRINT A\r1010 END\r"), 1100, 200);
    tape_testing::TapeImage data(k_rate_hz);
    data.block(tape_testing::data_block_frame(0, "HALLO\rWERELD\r", true), 1100, 200);

    struct Format {
        const char* name;
        int format;
        int channels;
        bool for_data;  // the data block (1,026 bytes) only in the compact formats
    };
    const Format formats[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, false},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, true},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, false},
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, false},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, true},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, true},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, false},
        {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, false},
    };
    int written = 0;
    // knobs: bit 6 chooses the data-file dialogue, bits 0-1 the channel.
    for (const auto& [kind, image, knobs] : {std::tuple{"program", &program, std::uint8_t{0x01}},
                                             std::tuple{"data", &data, std::uint8_t{0x41}}}) {
        const std::vector<float> mono = samples_of(*image, scratch);
        // Each format on another machine (xt, pc, yes, msdos in turn).
        std::uint8_t machine = 0;
        for (const Format& f : formats)
            if ((image == &program || f.for_data) &&
                write_seed(folder + "/" + kind + "-" + f.name, knobs, machine++ % 4, mono, f.format,
                           f.channels, scratch))
                ++written;
    }
    // A longer tape of mono integer PCM, which is decoded the way segments are (it reads alike
    // from any frame), though within the first of them (some 41 s at this rate): the program
    // behind a leader of 13 s.
    tape_testing::TapeImage long_program(k_rate_hz);
    long_program.block(tape_testing::program_frame("1000 A=1:PRINT A\r1010 END\r"), 31'000, 200);
    const std::vector<float> long_mono = samples_of(long_program, scratch);
    for (const Format& f : {Format{"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, false},
                            Format{"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, false}})
        if (write_seed(folder + "/long-program-" + f.name, 0x21, 1, long_mono, f.format,
                       f.channels, scratch))
            ++written;
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return written > 0 ? 0 : 1;
}
