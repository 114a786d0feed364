#include "pc/detail/handover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using pc::detail::Handover;
using namespace std::chrono_literals;

// Whether the taker sleeps at once or looks again first, it gets every item in order (the last
// one though the batch is not full), the giver's failure after what came before it, and a stop
// while it waits.
TEST(HandoverTest, TakerGetsItemsFailureAndStopWithOrWithoutSpin) {
    for (const std::chrono::nanoseconds spin :
         {std::chrono::nanoseconds{0}, std::chrono::nanoseconds{50us},
          std::chrono::nanoseconds{2ms}}) {
        SCOPED_TRACE(spin.count());
        {
            Handover<int> h{8, 4};
            h.set_spin(spin);
            std::thread giver([&] {
                for (int i = 0; i < 21; ++i) {
                    if (i % 5 == 0) std::this_thread::sleep_for(200us);
                    h.give(int{i}, i == 20);
                }
            });
            std::vector<int> got;
            for (int v; got.size() < 21 && h.take(v);) {
                got.push_back(v);
                h.give_back(std::move(v));
            }
            giver.join();
            ASSERT_EQ(got.size(), 21u);
            for (int i = 0; i < 21; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
        }
        {
            Handover<int> h{8, 4};
            h.set_spin(spin);
            std::thread giver([&] {
                h.give(1, false);
                h.give(2, false);
                std::this_thread::sleep_for(1ms);
                h.fail(std::make_exception_ptr(std::runtime_error("damaged")));
            });
            int v = 0;
            EXPECT_THROW(
                {
                    while (h.take(v)) EXPECT_LE(v, 2);
                },
                std::runtime_error);
            giver.join();
        }
        {
            Handover<int> h{8, 4};
            h.set_spin(spin);
            std::thread stopper([&] {
                std::this_thread::sleep_for(3ms);
                h.stop();
            });
            int v = 0;
            EXPECT_FALSE(h.take(v));
            stopper.join();
        }
    }
}

}  // namespace
