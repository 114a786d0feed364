// The benchmark tape: a full-buffer program as a square-wave 44.1 kHz 16-bit WAV, written
// block by block, shared by the benchmarks (each bench/*.cpp is its own executable).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tape/program_buffer.h"
#include "tape/signal.h"

namespace bench {

constexpr int k_rate_hz = 44100;
constexpr std::uint16_t k_full = tape::k_buffer_max_count;  // 53,247
// The reader stores at most 53,247 bytes including the start byte, the end byte and the
// checksum, so the largest program that reads back whole has 53,244 characters.
constexpr std::uint16_t k_full_read = k_full - 3;
constexpr int k_leader_half_waves = 2 * 12000;  // 5 s of 2400 Hz
constexpr int k_trailer_half_waves = 2 * 2400;  // 1 s

// Printable BASIC-like text, every byte a plain character or CR.
inline std::string program_text(std::size_t size) {
    std::string s;
    for (int line = 10; s.size() < size; line += 10)
        s += std::to_string(line) + " PRINT \"TAPE BENCHMARK LINE " + std::to_string(line) +
             "\":GOTO 20\r";
    s.resize(size);
    return s;
}

// The half-waves (9.1875 and 18.375 samples) are placed by exact fractional positions.
class Generator {
public:
    explicit Generator(const std::string& path) {
        SF_INFO info{};
        info.samplerate = k_rate_hz;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    }
    ~Generator() {
        flush();
        if (file_) sf_close(file_);
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    bool ok() const { return file_ != nullptr; }
    // Seconds of tape so far.
    double seconds() const { return static_cast<double>(end_units_) / 4800; }

    void half_waves(int count, int units) {  // units of 1/4800 s
        for (int i = 0; i < count; ++i) {
            end_units_ += units;
            const auto end = static_cast<std::int64_t>(end_units_ * k_rate_hz / 4800);
            for (; pos_ < end; ++pos_) put(high_ ? 16000 : -16000);
            high_ = !high_;
        }
    }
    void byte(std::uint8_t b) {
        half_waves(2, 2);
        for (int i = 0; i < 8; ++i) ((b >> i) & 1) ? half_waves(4, 1) : half_waves(2, 2);
        half_waves(8, 1);
    }
    // A program in its tape frame (82h, the characters with bit 7 set, 83h, the checksum)
    // between a leader of `leader` short half-waves and a trailer of one second.
    void program(const std::string& text, int leader = k_leader_half_waves) {
        std::vector<std::uint8_t> frame{0x82};
        for (char c : text) frame.push_back(static_cast<std::uint8_t>(c) ^ 0x80);
        frame.push_back(0x83);
        frame.push_back(tape::xor_checksum(frame));
        half_waves(leader, 1);
        for (auto b : frame) byte(b);
        half_waves(k_trailer_half_waves, 1);
    }

private:
    void put(std::int16_t s) {
        block_.push_back(s);
        if (block_.size() == 65536) flush();
    }
    void flush() {
        if (file_ && !block_.empty())
            sf_write_short(file_, block_.data(), static_cast<sf_count_t>(block_.size()));
        block_.clear();
    }

    SNDFILE* file_ = nullptr;
    std::vector<std::int16_t> block_;
    std::int64_t end_units_ = 0;
    std::int64_t pos_ = 0;
    bool high_ = true;
};

// The 8-minute benchmark tape: one full-buffer program. Returns its length in seconds (0 when
// the file cannot be written).
inline double write_image(const std::string& path, const std::string& text) {
    Generator g(path);
    if (!g.ok()) return 0;
    g.program(text);
    return g.seconds();
}

}  // namespace bench
