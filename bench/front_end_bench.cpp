// Cost of the tape front end alone (run by hand): decodes a tape image once into memory, then
// runs the front end over it and prints CPU nanoseconds per sample frame, the best of five
// runs, beside the cost of decoding the image; then each part's cost, and the wall time of
// decoding the image in segments at once.
//
//   build/front_end_bench [image.wav]   (default: the 8-minute image of build/tape_bench)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/detail/audio_device.h"
#include "pc/detail/audio_front_end.h"
#include "pc/detail/audio_source.h"
#include "pc/detail/decode_ahead.h"
#include "pc/detail/segment_decoding.h"

namespace {

// This clock counts the CPU time of all threads of the process and leaves out time spent waiting.
// That suits the single-threaded parts; the segment measurement in main takes wall time instead,
// because there the work is spread over several workers.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

// Two rounds of five runs: the first measures the front end whole and in parts, the second the
// segments. The second reuses the rate and the tape length found by the first. Returns 1 when the
// image cannot be opened.
int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/toonwerk-tape-bench/full_44k.wav";
    // The minima start at 1e9 s, so the first run replaces them.
    double best_read = 1e9, best_front_end = 1e9;
    // Each part on its own, over the whole image: what a worker of decoding ahead costs.
    enum { k_condition, k_band_pass, k_compare, k_check, k_decide, k_time, k_parts };
    // The names stand in the order of the enum above, since the same index picks the name and the
    // time when printing.
    const char* const part_names[k_parts] = {"condition", "band-pass", "comparator",
                                             "crossing check", "edge decisions", "timing"};
    double best_part[k_parts];
    std::fill(best_part, best_part + k_parts, 1e9);
    std::size_t edges_total = 0;
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
    for (int run = 0; run < 5; ++run) {
        // Opened afresh in every run, because the loop below reads the source to its end.
        pc::detail::AudioSource source;
        if (auto err = source.open(path, pc::ChannelSelect::left)) {
            std::fprintf(stderr, "%s (make it with build/tape_bench --read)\n", err->c_str());
            return 1;
        }
        rate = source.rate_hz();
        std::vector<std::vector<float>> blocks;
        frames = 0;
        const double t0 = cpu_seconds();
        for (auto b = source.read_block(); !b.empty(); b = source.read_block()) {
            // The copy into memory falls between t0 and t1, so it is part of the decoding figure.
            blocks.emplace_back(b.begin(), b.end());
            frames += b.size();
        }
        const double t1 = cpu_seconds();
        pc::detail::AudioFrontEnd front_end;
        front_end.reset(rate, 0);
        std::vector<std::uint64_t> edges;
        edges_total = 0;
        const double t2 = cpu_seconds();
        for (const auto& b : blocks) {
            // process appends to the vector, so it is emptied before each block and its size
            // afterwards is that block's count alone.
            edges.clear();
            front_end.process(b, edges);
            edges_total += edges.size();
        }
        edges.clear();
        // The end of the tape can still bring edges, so finish belongs to the timed stretch and
        // its edges to the total.
        front_end.finish(edges, frames);
        const double t3 = cpu_seconds();
        edges_total += edges.size();
        best_read = std::min(best_read, t1 - t0);
        best_front_end = std::min(best_front_end, t3 - t2);

        pc::detail::AudioFrontEnd parts;
        parts.reset(rate, 0);
        // One entry more than there are blocks: the last takes what condition_end delivers. Three
        // blocks fill entries 0 to 2 and the end fills entry 3.
        std::vector<pc::detail::Conditioned> conditioned(blocks.size() + 1);
        std::vector<pc::detail::Compared> compared(blocks.size() + 1);
        std::vector<pc::detail::Decided> decided(blocks.size() + 1);
        // Seven readings bound six parts; part p took t[p + 1] - t[p].
        double t[k_parts + 1];
        t[0] = cpu_seconds();
        // Each part goes over all blocks before the next begins, so the clock is read only between
        // parts. The order is fixed, as each part works on what the one before it left.
        for (std::size_t i = 0; i < blocks.size(); ++i) parts.condition(blocks[i], conditioned[i]);
        parts.condition_end(conditioned.back());
        t[1] = cpu_seconds();
        for (auto& c : conditioned) parts.band_pass(c);
        t[2] = cpu_seconds();
        for (std::size_t i = 0; i < conditioned.size(); ++i)
            parts.compare(conditioned[i], compared[i]);
        t[3] = cpu_seconds();
        for (auto& c : compared) parts.check(c);
        t[4] = cpu_seconds();
        for (std::size_t i = 0; i < compared.size(); ++i) parts.decide(compared[i], decided[i]);
        t[5] = cpu_seconds();
        // Stops one entry short, because the last entry needs the call with the frame count. The
        // extra entry means there is always a last one, even without blocks.
        for (std::size_t i = 0; i + 1 < decided.size(); ++i) {
            edges.clear();
            parts.time(decided[i], edges);
        }
        edges.clear();
        parts.time(decided.back(), edges, frames);
        t[6] = cpu_seconds();
        for (int p = 0; p < k_parts; ++p) best_part[p] = std::min(best_part[p], t[p + 1] - t[p]);
    }
    // For example, 21,168,000 frames at 44,100 Hz are 480 s.
    const double tape_s = static_cast<double>(frames) / rate;
    std::printf("%s: %.1f s of tape at %u Hz, %zu edges\n", path.c_str(), tape_s, rate,
                edges_total);
    std::printf("decoding the image: %.3f s, %.2f ns per frame\n", best_read,
                best_read / static_cast<double>(frames) * 1e9);
    std::printf("front end:          %.3f s, %.2f ns per frame, %.0fx real time\n", best_front_end,
                best_front_end / static_cast<double>(frames) * 1e9, tape_s / best_front_end);
    std::printf("its parts, each over the whole image:\n");
    for (int p = 0; p < k_parts; ++p)
        std::printf("  %-15s %6.1f ms, %.2f ns per frame, %.1f ns per edge\n", part_names[p],
                    best_part[p] * 1e3, best_part[p] / static_cast<double>(frames) * 1e9,
                    best_part[p] / static_cast<double>(edges_total) * 1e9);
    // Up to the edge decisions in segments at once, as decoding ahead does it, taken here as
    // fast as they come: wall time, best of five.
    const unsigned workers = std::max(1u, pc::detail::segment_workers_available());
    double best_wall = 1e9;
    std::uint64_t again = 0, given = 0;
    for (int run = 0; run < 5; ++run) {
        pc::detail::AudioSource source;
        if (source.open(path, pc::ChannelSelect::left)) return 1;
        // Not counted as a failure: the figures above are already printed, so the program ends
        // with 0.
        if (!source.reads_alike_anywhere()) {
            std::printf("in segments: not for this image (only mono PCM or float files)\n");
            return 0;
        }
        pc::detail::AudioFrontEnd front_end;
        front_end.reset(rate, 0);
        pc::detail::Handover<pc::detail::Staged<pc::detail::Decided>> out{16, 8};
        pc::detail::HandoverSink sink(out);
        // Declared last, so it is destroyed before the source, front end and sink it is started
        // with.
        pc::detail::SegmentDecoding segments;
        const auto t0 = std::chrono::steady_clock::now();
        segments.start(source, front_end, workers, sink);
        given = 0;
        for (pc::detail::Staged<pc::detail::Decided> b; out.take(b);) {
            ++given;
            // Read before the block is moved away by give_back.
            const bool last = b.item.ended;
            out.give_back(std::move(b));
            if (last) break;
        }
        // Taken before the two stops, so winding down the workers is not counted.
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        out.stop();
        segments.stop();
        again = segments.decoded_again();
        best_wall = std::min(best_wall, wall);
    }
    // The wall time is the best of the runs, but both segment counts come from the last one.
    // Blocks count from 0, so the last is given - 1; if it lies in segment 4, there were five
    // segments. The test for 0 keeps the unsigned subtraction from wrapping.
    std::printf("in segments (%u workers, up to the decisions): %.3f s wall, %.0fx real time, "
                "%llu of %llu segments decoded again\n",
                workers, best_wall, tape_s / best_wall, static_cast<unsigned long long>(again),
                static_cast<unsigned long long>(
                    given == 0 ? 0 : pc::detail::SegmentDecoding::segment_of(given - 1) + 1));
    return 0;
}
