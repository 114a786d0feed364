// The comparator's edges do not depend on how many samples a call brings: a long stretch of
// tone in one call (thousands of edges, dated in batches) gives the edges of the same stretch
// brought a few samples at a time. And no edge comes out before the frontier it gave.
#include "pc/detail/front_end/comparator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using pc::detail::front_end::Comparator;
using pc::detail::front_end::RawEdge;

std::vector<RawEdge> edges_in_calls(const std::vector<float>& y, std::uint32_t rate,
                                    std::size_t call, float level) {
    Comparator c;
    c.reset(rate);
    c.set_level(level);
    std::vector<RawEdge> edges;
    for (std::size_t i = 0; i < y.size(); i += call)
        c.process({y.data() + i, std::min(call, y.size() - i)}, edges);
    c.flush(edges);
    return edges;
}

constexpr std::uint32_t k_rate = 11025;

// 2400 and 1200 Hz in turn, with hiss: edges at zero crossings and some at the threshold.
std::vector<float> tones_with_hiss() {
    std::vector<float> y(40000);
    std::mt19937 random(3);
    std::normal_distribution<float> hiss(0.0f, 0.05f);
    double phase = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        phase += 2.0 * std::numbers::pi * ((i / 2000) % 2 == 0 ? 2400.0 : 1200.0) / k_rate;
        y[i] = 0.5f * static_cast<float>(std::sin(phase)) + hiss(random);
    }
    return y;
}

TEST(Comparator, EdgesDoNotDependOnHowManySamplesACallBrings) {
    const std::vector<float> y = tones_with_hiss();
    for (const float level : {0.0f, 0.3f}) {
        const auto whole = edges_in_calls(y, k_rate, y.size(), level);
        ASSERT_GT(whole.size(), 10000u);
        for (const std::size_t call : {std::size_t{16}, std::size_t{1000}}) {
            const auto parts = edges_in_calls(y, k_rate, call, level);
            ASSERT_EQ(parts.size(), whole.size()) << "calls of " << call;
            for (std::size_t k = 0; k < whole.size(); ++k) {
                ASSERT_EQ(parts[k].fine, whole[k].fine) << "edge " << k << ", calls of " << call;
                ASSERT_EQ(parts[k].peak, whole[k].peak) << "edge " << k << ", calls of " << call;
            }
        }
    }
}

TEST(Comparator, NoEdgeComesBeforeTheFrontierItGave) {
    // The tones, with stretches of hiss alone between them (many zero crossings, few switches).
    std::vector<float> y = tones_with_hiss();
    std::mt19937 random(5);
    std::normal_distribution<float> hiss(0.0f, 0.01f);
    for (std::size_t i = 0; i < y.size(); ++i)
        if ((i / 3000) % 3 == 2) y[i] = hiss(random);
    for (const float level : {0.0f, 0.2f}) {
        Comparator c;
        c.reset(k_rate);
        c.set_level(level);
        std::vector<RawEdge> edges;
        std::int64_t frontier = c.frontier();
        for (std::size_t i = 0; i < y.size(); i += 37) {
            const std::size_t before = edges.size();
            c.process({y.data() + i, std::min<std::size_t>(37, y.size() - i)}, edges);
            for (std::size_t k = before; k < edges.size(); ++k)
                ASSERT_GE(edges[k].fine, frontier) << "edge " << k << " at level " << level;
            frontier = c.frontier();
        }
    }
}

}  // namespace
