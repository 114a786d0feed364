#include "pc/detail/speed_changes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using pc::detail::SpeedChange;
using pc::detail::SpeedChanges;

// The changes of a speed for every edge.
std::vector<SpeedChange> changes_of(const std::vector<std::uint64_t>& speeds) {
    std::vector<SpeedChange> out;
    for (std::size_t i = 0; i < speeds.size(); ++i)
        if (i == 0 || speeds[i] != speeds[i - 1]) out.push_back({i, speeds[i]});
    return out;
}

// Every look at the speed gives what a speed kept for every edge gives, through the deck's
// edits of its run of edges (blocks appended, the edges before the head dropped, an edge put
// before them), with the looks going forward as the head does and now and then back.
TEST(SpeedChangesTest, GiveTheSpeedOfEveryEdge) {
    std::mt19937 rng(7);
    auto block = [&] {
        std::vector<std::uint64_t> speeds(std::uniform_int_distribution<std::size_t>(1, 40)(rng));
        std::uint64_t speed = 100;
        for (std::uint64_t& s : speeds) {
            if (rng() % 6 == 0) speed = 100 + rng() % 3;  // runs, and changes back and forth
            s = speed;
        }
        return speeds;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint64_t> model = block();
        SpeedChanges changes;
        auto first = changes_of(model);
        changes.swap(first);
        const std::string name = "round " + std::to_string(round);
        for (int step = 0; step < 20; ++step) {
            switch (rng() % 4) {
                case 0: {
                    const auto more = block();
                    changes.append(changes_of(more), model.size());
                    model.insert(model.end(), more.begin(), more.end());
                    break;
                }
                case 1: {
                    const std::size_t passed = rng() % (model.size() + 1);
                    changes.drop_front(passed, model.size());
                    model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(passed));
                    break;
                }
                case 2: {
                    const std::uint64_t speed = 100 + rng() % 3;
                    changes.push_front(speed);
                    model.insert(model.begin(), speed);
                    break;
                }
                default:
                    break;
            }
            if (model.empty()) {
                model = block();
                auto fresh = changes_of(model);
                changes.swap(fresh);
            }
            for (std::size_t k = 0; k < model.size(); k += 1 + rng() % 3) {
                const std::size_t look = rng() % 5 == 0 ? rng() % model.size() : k;
                ASSERT_EQ(changes.at(look), model[look]) << name << ", edge " << look;
                const std::uint64_t speed = 100 + rng() % 3;
                std::size_t end = look;
                while (end < model.size() && model[end] == speed) ++end;
                ASSERT_EQ(changes.run_end(look, speed, model.size()), end)
                    << name << ", edge " << look << ", speed " << speed;
            }
        }
    }
}

}  // namespace
