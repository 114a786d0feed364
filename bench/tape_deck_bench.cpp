// Speed and memory of the tape deck, run by hand:
//   1. playing: an 8-minute 44.1 kHz 16-bit WAV of a 2400/1200 Hz signal, the input bit
//      polled every ~9.4 us of virtual time across the whole tape (as a reading loop does);
//      and the same tape stepped from one change of the input to the next;
//   2. recording: 8 minutes of output edges written as a 48 kHz WAV.
// Prints ns per call, times faster than real time and the peak resident memory.
#include <sndfile.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "pc/tape_deck.h"

namespace {

using pc::k_osc_hz;
using pc::Ticks;

constexpr double k_tape_s = 8 * 60;
constexpr int k_rate_hz = 44'100;
constexpr Ticks k_poll_ticks = 135;  // 9.4 us: one polling pass of a reading loop

long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Wall time and this thread's CPU time, so that a busy machine shows in the figures.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpu_s();

    static double cpu_s() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    double wall_s() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpu_used_s() const { return cpu_s() - cpu; }
};

// The half-waves of a BASICODE-like stream: a leader, then random bytes (start bit, eight
// data bits, two stop bits), in units of a 2400 Hz half-wave (1 or 2).
class HalfWaves {
public:
    int next() {
        if (queue_pos_ == queue_.size()) refill();
        return queue_[queue_pos_++];
    }

private:
    void refill() {
        queue_.clear();
        queue_pos_ = 0;
        if (leader_ > 0) {
            queue_.assign(4, 1);
            --leader_;
            return;
        }
        auto bit = [&](bool one) {
            if (one)
                queue_.insert(queue_.end(), 4, 1);
            else
                queue_.insert(queue_.end(), 2, 2);
        };
        const auto byte = static_cast<std::uint8_t>(random_());
        bit(false);
        for (int i = 0; i < 8; ++i) bit((byte >> i) & 1);
        bit(true);
        bit(true);
    }

    std::mt19937 random_{1234};
    int leader_ = 6000;  // 5 s
    std::vector<int> queue_;
    std::size_t queue_pos_ = 0;
};

std::uint64_t make_tape(const std::string& path) {
    SF_INFO info{};
    info.samplerate = k_rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return 0;
    HalfWaves waves;
    const auto frames = static_cast<std::uint64_t>(k_tape_s * k_rate_hz);
    std::vector<short> block(8192);
    double boundary_s = 0.0;
    bool high = true;
    std::uint64_t half_waves = 0;
    for (std::uint64_t i = 0; i < frames;) {
        std::size_t n = 0;
        for (; n < block.size() && i < frames; ++n, ++i) {
            const double t = static_cast<double>(i) / k_rate_hz;
            while (t >= boundary_s) {
                boundary_s += waves.next() / 4800.0;
                high = !high;
                ++half_waves;
            }
            block[n] = high ? 12000 : -12000;
        }
        sf_write_short(f, block.data(), static_cast<sf_count_t>(n));
    }
    sf_close(f);
    return half_waves;
}

}  // namespace

int main() {
    const std::string tape =
        (std::filesystem::temp_directory_path() / "tape_deck_bench.wav").string();
    const std::string out =
        (std::filesystem::temp_directory_path() / "tape_deck_bench_out.wav").string();
    std::printf("making %s (8 min, 44.1 kHz, 16 bit) ...\n", tape.c_str());
    const std::uint64_t half_waves = make_tape(tape);
    const long rss_before = peak_rss_kb();

    // 1. Playing.
    {
        pc::TapeDeck deck;
        if (auto err = deck.insert(tape, pc::ChannelSelect::left)) {
            std::printf("%s\n", err->c_str());
            return 1;
        }
        const Ticks end = static_cast<Ticks>(k_tape_s * k_osc_hz);
        std::uint64_t calls = 0, edges = 0;
        bool bit = false;
        const Stopwatch watch;
        for (Ticks t = 0; t < end; t += k_poll_ticks) {
            const bool b = deck.input_bit(t);
            edges += b != bit;
            bit = b;
            ++calls;
        }
        const double s = watch.wall_s(), cpu = watch.cpu_used_s();
        std::printf("playing:   %llu calls of input_bit, %llu edges (%llu half-waves on tape)\n",
                    static_cast<unsigned long long>(calls), static_cast<unsigned long long>(edges),
                    static_cast<unsigned long long>(half_waves));
        std::printf(
            "           %.3f s wall, %.2f ns per call, %.0fx faster than real time "
            "(CPU %.3f s, %.0fx)\n",
            s, s * 1e9 / static_cast<double>(calls), k_tape_s / s, cpu, k_tape_s / cpu);
    }
    // 1b. Playing as the machine reads a polling loop: from one change to the next.
    {
        pc::TapeDeck deck;
        if (deck.insert(tape, pc::ChannelSelect::left)) return 1;
        const Ticks end = static_cast<Ticks>(k_tape_s * k_osc_hz);
        std::uint64_t steps = 0;
        const Stopwatch watch;
        for (Ticks t = 0; t < end; t = deck.stable_until(t)) ++steps;
        const double s = watch.wall_s();
        std::printf(
            "stepping:  %llu calls of stable_until, %.3f s wall, %.0fx faster than real "
            "time\n",
            static_cast<unsigned long long>(steps), s, k_tape_s / s);
    }
    const long rss_play = peak_rss_kb();

    // 2. Recording: the same kind of signal as output edges, 2400 Hz half-waves of 2983 ticks.
    {
        pc::TapeDeck deck;
        if (auto err = deck.set_recording(out)) {
            std::printf("%s\n", err->c_str());
            return 1;
        }
        HalfWaves waves;
        const Ticks end = static_cast<Ticks>(k_tape_s * k_osc_hz);
        const Ticks half_ticks = k_osc_hz / 4800;
        std::uint64_t edges = 0;
        bool high = true;
        const Stopwatch watch;
        for (Ticks t = 0; t < end; t += half_ticks * static_cast<Ticks>(waves.next())) {
            deck.record_level(t, high);
            high = !high;
            ++edges;
        }
        deck.finish(end);
        const double s = watch.wall_s(), cpu = watch.cpu_used_s();
        std::printf(
            "recording: %llu edges, %.3f s wall, %.1f ns per edge, %.0fx faster than "
            "real time (CPU %.3f s), %.1f MB written\n",
            static_cast<unsigned long long>(edges), s, s * 1e9 / static_cast<double>(edges),
            k_tape_s / s, cpu, static_cast<double>(std::filesystem::file_size(out)) / 1e6);
    }
    const long rss_rec = peak_rss_kb();
    std::printf(
        "peak RSS:  %.1f MB after making the tape, %.1f MB after playing, %.1f MB after "
        "recording\n",
        rss_before / 1024.0, rss_play / 1024.0, rss_rec / 1024.0);
    std::filesystem::remove(tape);
    std::filesystem::remove(out);
    return 0;
}
