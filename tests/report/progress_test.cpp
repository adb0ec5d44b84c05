// The progress line: its text, its rate of redrawing and its clearing, also under many threads.
#include "report/progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korvex::report {
namespace {

// The rate is done over seconds (120/2 = 60, 500/4 = 125), and zero elapsed time gives 0 instead
// of dividing by zero. While walking the line shows the found count; afterwards it shows the total
// files.
TEST(progress_line, shows_counts_rate_and_walk_state) {
    EXPECT_EQ(progress_line({120, 3, 500, false}, 2.0),
              "120 files done, 60 files/s, 3 failed, walking (500 found)");
    EXPECT_EQ(progress_line({500, 0, 500, true}, 4.0),
              "500 files done, 125 files/s, 0 failed, walk done (500 files)");
    EXPECT_EQ(progress_line({0, 0, 0, false}, 0.0),
              "0 files done, 0 files/s, 0 failed, walking (0 found)");
}

// Members are initialised in declaration order, so writes and clock exist before meter. Its
// lambdas capture this, letting the test move time by changing clock.
struct recorder {
    std::vector<std::string> writes;
    double clock = 100.0;
    progress_meter meter{[this](std::string_view text) { writes.emplace_back(text); },
                         [this] { return clock; }};
};

// The first call draws at once; the other 999 calls at the same clock reading draw nothing.
TEST(progress_meter, redraws_at_most_ten_times_a_second_and_clears_at_the_end) {
    recorder r;
    for (int i = 0; i < 1000; ++i) r.meter.file_found();
    ASSERT_EQ(r.writes.size(), 1u) << "a burst at one moment draws once";
    EXPECT_EQ(r.writes[0], "\r0 files done, 0 files/s, 0 failed, walking (1 found)");

    // 0.05 s after the draw is too soon. At 0.1 s the line redraws with the counts since then: 2
    // done in 0.1 s gives 20 files/s and 1000 found.
    r.clock += 0.05;
    r.meter.file_done(false);
    EXPECT_EQ(r.writes.size(), 1u);
    r.clock += 0.05;
    r.meter.file_done(true);
    ASSERT_EQ(r.writes.size(), 2u);
    EXPECT_EQ(r.writes[1], "\r2 files done, 20 files/s, 1 failed, walking (1000 found)");

    // The end of the walk shows at once; a shorter line is padded over the longer one.
    r.meter.walk_finished();
    // walk_finished draws even though no time has passed.
    ASSERT_EQ(r.writes.size(), 3u);
    EXPECT_EQ(r.writes[2], "\r2 files done, 20 files/s, 1 failed, walk done (1000 files)");
    // The visible width of the last line, without its leading carriage return.
    const std::size_t width = r.writes[2].size() - 1;

    // finish blanks that width with spaces and returns the cursor. Later calls of any kind write
    // nothing.
    r.meter.finish();
    ASSERT_EQ(r.writes.size(), 4u);
    EXPECT_EQ(r.writes[3], "\r" + std::string(width, ' ') + "\r");
    r.clock += 10;
    r.meter.file_done(false);
    r.meter.walk_finished();
    r.meter.finish();
    EXPECT_EQ(r.writes.size(), 4u) << "nothing after the end";
}

// With no line on screen, finish has nothing to clear.
TEST(progress_meter, writes_nothing_when_nothing_was_drawn) {
    std::vector<std::string> writes;
    progress_meter meter([&](std::string_view text) { writes.emplace_back(text); },
                         [] { return 0.0; });
    meter.finish();
    EXPECT_TRUE(writes.empty());
}

// Four threads each finish 5000 files, 20000 in all. i % 10 == t fails 500 per thread for t from 0
// to 3, so 2000 failed. The clock advances 1 ms per reading, so draws may number at most the
// elapsed time over the interval plus two.
TEST(progress_meter, counts_every_file_from_many_threads_within_the_drawing_bound) {
    constexpr int threads = 4;
    constexpr int per_thread = 5000;
    std::atomic<long> ticks{0};  // a clock that moves one millisecond at every reading
    std::vector<std::string> writes;
    progress_meter meter([&](std::string_view text) { writes.emplace_back(text); },
                         [&] { return static_cast<double>(ticks++) / 1000; });
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&meter, t] {
            for (int i = 0; i < per_thread; ++i) meter.file_done(i % 10 == t);
        });
    }
    for (std::thread& worker : workers) worker.join();
    meter.walk_finished();
    const double seconds = static_cast<double>(ticks.load()) / 1000;
    EXPECT_LE(writes.size(),
              static_cast<std::size_t>(seconds / progress_meter::redraw_interval) + 2);
    // rfind at position 0 tests that the final line, drawn by walk_finished, starts with the full
    // count.
    EXPECT_EQ(writes.back().rfind("\r20000 files done", 0), 0u) << writes.back();
    EXPECT_NE(writes.back().find(", 2000 failed,"), std::string::npos) << writes.back();
}

}  // namespace
}  // namespace korvex::report
