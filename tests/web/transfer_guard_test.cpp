// The bounds of a transfer: the answer's size limit and the stall time.
#include "web/transfer_guard.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

using namespace std::chrono_literals;

TEST(transfer_guard_test, answer_stops_at_the_limit_and_keeps_what_came_before) {
    struct row {
        const char* label;
        std::vector<std::size_t> pieces;
        std::size_t kept;  // bytes held when the guard stops or the pieces end
        bool refused;
    };
    const row rows[] = {
        {"exactly the limit", {400, 600}, 1000, false},
        {"one byte past in the last piece", {400, 601}, 400, true},
        {"a first piece past the limit", {1001}, 0, true},
        {"empty pieces", {0, 1000, 0}, 1000, false},
    };
    for (const row& r : rows) {
        transfer_guard guard({1000, 5s});
        guard.start(transfer_guard::clock::time_point{});
        bool refused = false;
        for (const std::size_t size : r.pieces) {
            if (!guard.append(std::string(size, 'a'))) {
                refused = true;
                break;
            }
        }
        EXPECT_EQ(refused, r.refused) << r.label;
        EXPECT_EQ(guard.state() == transfer_guard::verdict::too_large, r.refused) << r.label;
        EXPECT_EQ(guard.take_answer().size(), r.kept) << r.label;
    }
}

// An endless answer arriving in pieces of libcurl's size (which varies) fills the buffer to the
// default limit of 256 MiB and no further: its capacity never passes the limit either.
TEST(transfer_guard_test, endless_answer_never_reserves_past_the_default_limit) {
    const transfer_limits limits;
    transfer_guard guard(limits);
    guard.start(transfer_guard::clock::now());
    const std::string piece(16 * 1024 - 7, 'x');
    std::size_t appended = 0;
    while (guard.append(piece)) appended += piece.size();
    EXPECT_EQ(appended, limits.max_answer - limits.max_answer % piece.size());
    EXPECT_EQ(guard.state(), transfer_guard::verdict::too_large);
    const std::string answer = guard.take_answer();
    EXPECT_EQ(answer.size(), appended);
    EXPECT_LE(answer.capacity(), limits.max_answer);

    // A new attempt starts empty and may fill the buffer again.
    guard.start(transfer_guard::clock::now());
    EXPECT_TRUE(guard.append(piece));
    EXPECT_EQ(guard.state(), transfer_guard::verdict::running);
}

TEST(transfer_guard_test, stall_is_time_without_a_byte_either_way) {
    const transfer_guard::clock::time_point t0{};
    struct step {
        std::chrono::seconds at;
        std::uint64_t received;
        std::uint64_t sent;
    };
    struct row {
        const char* label;
        std::vector<step> steps;
        bool stalled;
    };
    const row rows[] = {
        {"silent from the start", {{1s, 0, 0}, {9s, 0, 0}, {10s, 0, 0}}, true},
        {"just short of the stall time", {{9s, 0, 0}}, false},
        {"sending resets the clock", {{6s, 0, 500}, {15s, 0, 500}}, false},
        {"receiving resets the clock", {{6s, 0, 500}, {12s, 20, 500}, {21s, 20, 500}}, false},
        {"silent after an answer began", {{2s, 0, 500}, {3s, 64, 500}, {13s, 64, 500}}, true},
    };
    for (const row& r : rows) {
        transfer_guard guard({1000, 10s});
        guard.start(t0);
        bool going = true;
        for (const step& s : r.steps) going = guard.progress(t0 + s.at, s.received, s.sent);
        EXPECT_EQ(!going, r.stalled) << r.label;
        EXPECT_EQ(guard.state() == transfer_guard::verdict::stalled, r.stalled) << r.label;
    }
}

}  // namespace
}  // namespace korvex
