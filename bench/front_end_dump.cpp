// Every edge of the tape front end for a tape image (run by hand, to compare the front end's
// output before and after a change to it): one line per edge, its position in 1/65536 input
// frame, then the end. Reads one channel in the source's blocks; a second pass in blocks of
// 1,000 frames and a third at potentiometer level 0.3 follow, so that a difference in how
// blocks are cut or in the level shows too.
//
//   build/front_end_dump image.wav [left|right] > edges.txt
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pc/detail/audio_device.h"
#include "pc/detail/audio_front_end.h"
#include "pc/detail/audio_source.h"

namespace {

void pass(const std::vector<float>& samples, std::uint32_t rate, std::size_t block, float level,
          const char* name) {
    pc::detail::AudioFrontEnd front_end;
    front_end.reset(rate, 0);
    front_end.set_level(level);
    std::vector<std::uint64_t> edges;
    for (std::size_t i = 0; i < samples.size(); i += block) {
        const std::size_t n = std::min(block, samples.size() - i);
        front_end.process(std::span<const float>(samples.data() + i, n), edges);
    }
    front_end.finish(edges, samples.size());
    std::printf("pass %s: %zu edges\n", name, edges.size());
    for (const auto e : edges) std::printf("%llu\n", static_cast<unsigned long long>(e));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: front_end_dump image.wav [left|right]\n");
        return 2;
    }
    const bool right = argc > 2 && std::strcmp(argv[2], "right") == 0;
    pc::detail::AudioSource source;
    if (auto err = source.open(argv[1], right ? pc::ChannelSelect::right : pc::ChannelSelect::left)) {
        std::fprintf(stderr, "%s\n", err->c_str());
        return 1;
    }
    std::vector<float> samples;
    std::size_t block = 0;
    for (auto b = source.read_block(); !b.empty(); b = source.read_block()) {
        block = std::max(block, b.size());
        samples.insert(samples.end(), b.begin(), b.end());
    }
    pass(samples, source.rate_hz(), block == 0 ? 4096 : block, 0.0f, "source blocks");
    pass(samples, source.rate_hz(), 1000, 0.0f, "1000-frame blocks");
    pass(samples, source.rate_hz(), 4096, 0.3f, "level 0.3");
    return 0;
}
