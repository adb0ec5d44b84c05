// The engine with fake feeders, ready payloads and an in-memory server: caps, first error,
// dropped work, feeder errors, many workers.
#include "scan/scan_engine.h"

#include "common/scan_exception.h"
#include "scan/fake_web.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace korvex {
namespace {

using responder = std::function<std::string(const std::string& hashes)>;

// Answers each scan request from `respond`, given the request's payload text.
connection_factory fake_server(responder respond) {
    // The factory ignores the worker index, so each worker gets its own fake_web built around the
    // same responder. The responder sees only the "hashes" form field of the request body, not the
    // whole body.
    return [respond](std::size_t) {
        return std::make_unique<test::fake_web>([respond](const std::string& body) {
            return respond(test::form_field(body, "hashes"));
        });
    };
}

// A ready item uses its name as its payload too. The fake server therefore receives the item's
// name, which is how the error tests make only "broken" or "first" fail.
work_item ready(const std::string& name) {
    return work_item{work_kind::data, name, name};
}

std::vector<std::string> output_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // Splitting with getline means a trailing newline adds no empty last line, so each printed
    // answer gives exactly one entry.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The names of the printed answers, in output order.
std::vector<std::string> printed_names(const std::string& text) {
    std::vector<std::string> names;
    for (const std::string& line : output_lines(text)) {
        // 12 is the length of the "filename":" marker, so start lands on the name's first
        // character. For {"filename":"f7",...} start is 13, the next quote is at 15, and the name
        // is f7.
        const std::size_t start = line.find("\"filename\":\"") + 12;
        names.push_back(line.substr(start, line.find('"', start) - start));
    }
    return names;
}

// Each test gets default settings and a writer that appends to printed, so a test changes only the
// fields it sets.
class scan_engine_test : public testing::Test {
  protected:
    scan_settings settings;
    // What the workers printed, through the writer they borrow.
    std::string printed;
    // Members are built in declaration order, so printed exists before out borrows it.
    result_writer out{printed};
};

// Record-writing runs open no connection at all; the others give worker k host entry k modulo
// their count.
TEST(worker_connections, local_records_open_none_and_workers_take_hosts_in_turn) {
    connection_settings connection;
    connection.hosts = {"http://a", "http://b"};
    connection.token = "t";
    // With the second argument true, the factory yields a null connection even for worker 0.
    EXPECT_EQ(worker_connections(connection, true)(0), nullptr);
    const connection_factory connect = worker_connections(connection, false);
    EXPECT_EQ(connect(0)->base_url, "http://a/");
    EXPECT_EQ(connect(3)->base_url, "http://b/");
}

TEST_F(scan_engine_test, thread_count_is_capped_and_never_zero) {
    struct row {
        const char* label;
        std::uint64_t requested;
        bool grep;
        std::uint64_t expected;
    };
    // The request -3 wraps to a huge unsigned value and is capped at 128 like 500. A request of 0
    // is raised to 1, and grep forces 1 whatever was asked.
    const std::vector<row> rows = {
        {"plain", 4, false, 4},
        {"at the cap", 128, false, 128},
        {"above the cap", 500, false, 128},
        {"negative", static_cast<std::uint64_t>(-3), false, 128},
        {"zero", 0, false, 1},
        {"grep", 8, true, 1},
        {"grep, zero", 0, true, 1},
    };
    for (const row& r : rows) {
        // The fixture's settings are shared by all rows, so grep is set on every row, not only on
        // the grep rows.
        settings.grep = r.grep;
        EXPECT_EQ(scan_thread_count(r.requested, settings), r.expected) << r.label;
    }
}

TEST_F(scan_engine_test, every_item_is_answered_once_with_one_or_many_workers) {
    // The counts 0, 1 and 500 cover the floor of one worker, a single worker and the cap.
    for (const std::uint64_t threads : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{500}}) {
        // Progress is counted atomically because the callback can run on several worker threads at
        // once.
        std::atomic<int> progress{0};
        std::set<std::string> expected;
        // The same fixture string serves all three runs, so it is emptied before each one.
        printed.clear();
        start_scan_engine(
            threads, settings, out,
            [&](work_queue& work, error_queue&) {
                // The feeder fills expected on its own thread. The test reads it only after
                // start_scan_engine has returned.
                for (int i = 0; i < 2000; ++i) {
                    expected.insert("f" + std::to_string(i));
                    work.push(ready("f" + std::to_string(i)));
                }
            },
            [&](int, int) { ++progress; },
            fake_server([](const std::string&) { return std::string(R"({"match":"none"})"); }));
        std::vector<std::string> names = printed_names(printed);
        EXPECT_EQ(progress.load(), 2000) << threads;
        // The set comparison catches missing or unexpected names. The size check catches
        // duplicates, which the set would collapse.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << threads;
        EXPECT_EQ(names.size(), expected.size()) << threads;
    }
}

TEST_F(scan_engine_test, a_worker_error_drops_the_remaining_work_and_is_raised) {
    try {
        start_scan_engine(
            1, settings, out,
            [&](work_queue& work, error_queue& errors) {
                // With one worker, items are taken in queue order: "a" is answered and "broken"
                // throws. The feeder then waits until that error reaches the error queue before
                // pushing "after", which must also be dropped along with c and d.
                for (const char* name : {"a", "broken", "c", "d"}) work.push(ready(name));
                while (errors.empty()) std::this_thread::yield();
                work.push(ready("after"));
            },
            [](int, int) {}, fake_server([](const std::string& hashes) -> std::string {
                if (hashes == "broken") throw web::web_operation_failed("server gone");
                return R"({"match":"none"})";
            }));
        // Reached only if start_scan_engine returns without rethrowing the worker's exception.
        ADD_FAILURE() << "no error raised";
    } catch (const web::web_operation_failed& error) {
        // The "web request failed: " prefix comes from web_operation_failed itself, so the
        // exception reached the caller unchanged.
        EXPECT_STREQ(error.what(), "web request failed: server gone");
    }
    // Only "a" prints. "broken" prints no line, and c, d and after never reach the server.
    EXPECT_EQ(printed_names(printed), std::vector<std::string>{"a"});
}

TEST_F(scan_engine_test, the_first_of_two_worker_errors_wins) {
    EXPECT_THROW(
        {
            try {
                start_scan_engine(
                    2, settings, out,
                    [&](work_queue& work, error_queue& errors) {
                        // The feeder pushes "second" only once the error from "first" is recorded.
                        // The later failure, which carries its own name, must not replace the
                        // first one.
                        work.push(ready("first"));
                        while (errors.empty()) std::this_thread::yield();
                        work.push(ready("second"));
                    },
                    [](int, int) {}, fake_server([](const std::string& hashes) -> std::string {
                        throw std::runtime_error(hashes);
                    }));
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "first");
                // Rethrowing after the message check lets EXPECT_THROW confirm the type as well.
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(scan_engine_test, a_feeder_error_lets_the_busy_file_finish_and_starts_no_other) {
    // The pointer is atomic because the feeder thread publishes it while a worker thread reads it
    // inside the responder.
    std::atomic<error_queue*> engine_errors{nullptr};
    // Set by the worker when the busy item's request starts. The feeder throws only after that, so
    // the error arrives while a file is in flight.
    std::atomic<bool> busy{false};
    try {
        start_scan_engine(
            1, settings, out,
            [&](work_queue& work, error_queue& errors) {
                engine_errors = &errors;
                work.push(ready("busy"));
                work.push(ready("later"));
                while (!busy) std::this_thread::yield();
                throw std::invalid_argument("walk failed");
            },
            [](int, int) {},
            // The busy file's answer comes only once the feeder's error has been recorded.
            fake_server([&](const std::string&) {
                busy = true;
                // The pointer may still be null if the worker runs before the feeder stores it, so
                // both conditions are checked on every pass.
                while (engine_errors.load() == nullptr || engine_errors.load()->empty()) {
                    std::this_thread::yield();
                }
                return std::string(R"({"match":"none"})");
            }));
        ADD_FAILURE() << "no error raised";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "walk failed");
    }
    // "busy" still prints its answer, while "later", already queued before the error, is never
    // started.
    EXPECT_EQ(printed_names(printed), std::vector<std::string>{"busy"});
}

TEST_F(scan_engine_test, a_worker_that_cannot_connect_reports_it) {
    // Every worker index gets the same refusal, so the failure comes from opening connections
    // before any item is answered.
    const connection_factory refuse = [](std::size_t) -> std::unique_ptr<web> {
        throw web::web_operation_failed("no connection");
    };
    EXPECT_THROW(start_scan_engine(
                     4, settings, out,
                     [](work_queue& work, error_queue&) {
                         for (int i = 0; i < 100; ++i) work.push(ready("x"));
                     },
                     [](int, int) {}, refuse),
                 web::web_operation_failed);
}

TEST_F(scan_engine_test, nomatch_items_print_nothing_and_fail_on_a_match) {
    std::atomic<int> progress{0};
    const auto probe = [&](const std::string& answer) {
        start_scan_engine(
            2, settings, out,
            [](work_queue& work, error_queue&) {
                // Nomatch items have no name and no payload. The engine has to build the probe it
                // sends on its own.
                for (int i = 0; i < 4; ++i) work.push(work_item{work_kind::nomatch, {}, {}});
            },
            [&](int, int) { ++progress; }, fake_server([answer](const std::string& hashes) {
                // The probe is a real encoded fingerprint, not an empty text.
                if (hashes.size() < 100) throw std::logic_error("short payload");
                return answer;
            }));
    };
    // A "none" answer for a nomatch item prints nothing, yet each of the 4 items still reports
    // progress.
    probe(R"({"match":"none"})");
    EXPECT_EQ(printed, "");
    // Checked before the second probe because progress is not reset between the two runs.
    EXPECT_EQ(progress.load(), 4);
    try {
        // A "partial" answer to a nomatch probe is an error. The scan_exception message quotes the
        // server's answer.
        probe(R"({"match":"partial"})");
        ADD_FAILURE() << "no error raised";
    } catch (const scan_exception& error) {
        EXPECT_STREQ(error.what(),
                     R"(scan exception: invalid response, response: {"match":"partial"})");
    }
}

}  // namespace
}  // namespace korvex
