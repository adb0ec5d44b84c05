// The shared random source: range of draws, from several threads at once.
#include "fingerprint/random.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace korvex {
namespace {

TEST(random, draws_stay_in_range_from_many_threads) {
    std::vector<std::set<std::int32_t>> rotations(4);
    std::vector<std::thread> threads;
    for (auto& seen : rotations) {
        threads.emplace_back([&seen] {
            for (int i = 0; i < 20000; ++i) {
                const std::int32_t value = random_int31();
                ASSERT_GE(value, 0);
                const std::int32_t v = draw_rotation_value();
                ASSERT_GE(v, 0);
                ASSERT_LE(v, 254);
                seen.insert(v);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 20000 uniform draws from 255 values leave none out.
    for (const auto& seen : rotations) EXPECT_EQ(255u, seen.size());
}

}  // namespace
}  // namespace korvex
