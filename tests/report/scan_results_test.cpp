// Reading answers into matches and gathering them into components, also from many threads.
#include "report/scan_results.h"

#include "answers.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvex::report {
namespace {

using test::answer_fields;
using test::answer_line;

// Each row gives a raw server answer, the number of matches it must yield and the failure text
// expected, if any.
TEST(read_answer, reads_matches_and_failures_of_every_answer_form) {
    const std::string full = answer_line({"full"});
    // answer_line with default fields gives a partial match, as the next test shows; {"full"}
    // gives a full one.
    const std::string partial = answer_line({});
    struct row {
        const char* label;
        std::string answer;
        std::size_t matches;
        std::optional<std::string> failure;
    };
    // The accepted forms are one object per line (LF or CRLF, a trailing line end allowed) and a
    // JSON array on one or more lines. Failure objects become "failed: <reason>" or "server error:
    // <error>". Text that does not parse, or an array of non-objects, becomes "invalid response"
    // with no matches.
    const std::vector<row> rows = {
        {"no match", R"({"match":"none"})", 0, std::nullopt},
        {"one full", full, 1, std::nullopt},
        {"two lines", partial + "\n" + full, 2, std::nullopt},
        {"crlf and trailing line end", partial + "\r\n" + full + "\r\n", 2, std::nullopt},
        {"array on one line", "[" + partial + "," + full + "]", 2, std::nullopt},
        {"array over lines", "[\n" + partial + ",\n" + full + "\n]", 2, std::nullopt},
        {"chaos failure", R"({"match":"failed","reason":"chaos-monkey"})", 0,
         "failed: chaos-monkey"},
        {"server error", R"({"status":"error","error":"unknown whitelist: w"})", 0,
         "server error: unknown whitelist: w"},
        {"not JSON", "{oops", 0, "invalid response"},
        {"a number", "[1, 2]", 0, "invalid response"},
    };
    for (const row& r : rows) {
        // The path handed in is the one stored in each match; the answer itself carries no file
        // name.
        const answer_reading reading = read_answer("a.c", r.answer);
        EXPECT_EQ(reading.matches.size(), r.matches) << r.label;
        EXPECT_EQ(reading.failure, r.failure) << r.label;
    }
}

TEST(read_answer, keeps_the_members_the_reports_use) {
    answer_fields fields;
    fields.file_license = "MIT";
    fields.whitelisted = true;
    fields.cve_info = {test::cve("CVE-2024-0001", "HIGH", 7.5)};
    // Beyond the fields set here, answer_line fills in defaults such as libsample 2.1 by Sample
    // Authors under Zlib, and the assertions below rely on those.
    const auto reading = read_answer("src/x.c", answer_line(fields));
    ASSERT_EQ(reading.matches.size(), 1u);
    const file_match& m = reading.matches[0];
    EXPECT_EQ(m.path, "src/x.c");
    EXPECT_EQ(m.kind, match_kind::partial);
    EXPECT_EQ(m.artifact, "libsample");
    EXPECT_EQ(m.version, "2.1");
    EXPECT_EQ(m.author, "Sample Authors");
    EXPECT_EQ(m.url, "https://github.com/sample/libsample");
    EXPECT_EQ(m.license, "Zlib");
    EXPECT_EQ(m.file_license, "MIT");
    EXPECT_EQ(m.matched_file, "src/lib.c");
    EXPECT_EQ(m.lines, "11-30");
    EXPECT_EQ(m.hits, 20);
    EXPECT_TRUE(m.whitelisted);
    ASSERT_EQ(m.vulnerabilities.size(), 1u);
    EXPECT_EQ(m.vulnerabilities[0].id, "CVE-2024-0001");
    EXPECT_EQ(m.vulnerabilities[0].score, 7.5);

    // Identifiers alone, as a server without details would send them.
    const auto bare = read_answer("a.c", R"({"match":"full","artifact":"x","cve":["CVE-1"]})");
    // at(0) throws rather than reading past the end if the bare answer produced no match.
    ASSERT_EQ(bare.matches.at(0).vulnerabilities.size(), 1u);
    EXPECT_EQ(bare.matches[0].vulnerabilities[0].id, "CVE-1");
}

TEST(severity_of, takes_the_name_then_the_score) {
    struct row {
        const char* label;
        vulnerability record;
        severity_level expected;
    };
    const std::vector<row> rows = {
        {"upper-case name", {"C", "CRITICAL", std::nullopt, ""}, severity_level::critical},
        {"lower-case name", {"C", "medium", 9.8, ""}, severity_level::medium},
        {"score only", {"C", "", 7.0, ""}, severity_level::high},
        {"score below high", {"C", "", 6.9, ""}, severity_level::medium},
        {"odd name, low score", {"C", "grave", 0.5, ""}, severity_level::low},
        {"nothing known", {"C", "", std::nullopt, ""}, severity_level::unknown},
    };
    for (const row& r : rows) EXPECT_EQ(severity_of(r.record), r.expected) << r.label;
}

TEST(scan_results, gathers_matches_into_components_by_artifact_version_and_author) {
    scan_results results;
    answer_fields gpl;
    gpl.artifact = "gplthing";
    gpl.license = "GPL-2.0-only";
    gpl.cve_info = {test::cve("CVE-1", "LOW", 2.0), test::cve("CVE-2", "HIGH", 8.0)};
    answer_fields newer;
    newer.version = "3.0";
    // a.c holds a full libsample 2.1 and a partial gplthing, b.c a partial libsample 2.1 and a
    // partial libsample 3.0, and c.c another gplthing. That makes 5 matches in 3 components:
    // gplthing ×2, libsample 2.1 ×2 and libsample 3.0 ×1.
    results.add(test::answered("a.c", answer_line({"full"}) + "\n" + answer_line(gpl), 0));
    results.add(test::answered("b.c", answer_line({}) + "\n" + answer_line(newer), 1));
    results.add(test::answered("c.c", answer_line(gpl), 2));
    results.add(test::answered("d.c", R"({"match":"none"})", 3));
    results.add(test::answered("e.c", "", 4));  // a local record: no answer at all
    results.add(test::not_answered("f.c", file_state::skipped, "file <=1 byte"));

    // Every added file is counted, including the no-match answer, the empty answer and the skipped
    // file.
    ASSERT_EQ(results.files().size(), 6u);
    EXPECT_EQ(results.matches().size(), 5u);
    ASSERT_EQ(results.components().size(), 3u);
    const auto order = components_in_order(results);
    EXPECT_EQ(order[0]->artifact, "gplthing");
    EXPECT_EQ(order[0]->matches.size(), 2u);
    // Both gplthing matches carry CVE-1 and CVE-2, yet the component keeps one record for each id.
    EXPECT_EQ(order[0]->vulnerabilities.size(), 2u) << "one record per id, not per match";
    EXPECT_EQ(order[1]->version, "2.1");
    EXPECT_EQ(order[1]->matches.size(), 2u);
    // Two matches both state Zlib, but the component lists the license only once.
    EXPECT_EQ(order[1]->licenses, std::vector<std::string>{"Zlib"});
    EXPECT_EQ(order[2]->version, "3.0");
    // An empty answer, as a local record gives, still leaves the file in the answered state.
    EXPECT_EQ(results.files()[4].state, file_state::answered);
    EXPECT_EQ(results.files()[5].state, file_state::skipped);

    // A failure inside an answer makes the file a failed one.
    results.add(test::answered("g.c", R"({"match":"failed","reason":"chaos-monkey"})", 5));
    // The state is decided from the answer's content, not only from the test::answered helper used
    // to add it.
    EXPECT_EQ(results.files().back().state, file_state::failed);
    EXPECT_EQ(results.files().back().reason, "failed: chaos-monkey");
}

// 8 threads each add 3,000 files, 24,000 in all. The artifact name cycles through i % 40, so
// exactly 40 components must form. Every match index must point at a match of its own component,
// and the indices must add up to 24,000.
TEST(scan_results, loses_nothing_when_workers_add_at_once) {
    constexpr int threads = 8;
    constexpr int per_thread = 3000;
    scan_results results;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // results is shared by reference across threads, while t is copied so each worker keeps
        // its own thread number.
        workers.emplace_back([&results, t] {
            for (int i = 0; i < per_thread; ++i) {
                answer_fields fields;
                fields.artifact = fmt::format("lib{}", i % 40);
                results.add(test::answered(fmt::format("t{}/f{}.c", t, i), answer_line(fields), i));
            }
        });
    }
    // All workers are joined before any count is read, so the checks see every add.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(results.files().size(), std::size_t{threads * per_thread});
    EXPECT_EQ(results.matches().size(), std::size_t{threads * per_thread});
    ASSERT_EQ(results.components().size(), 40u);
    std::size_t counted = 0;
    for (const component& c : results.components()) {
        counted += c.matches.size();
        // A component holds indices into results.matches(), not copies of the matches.
        for (const std::size_t index : c.matches) {
            ASSERT_EQ(results.matches()[index].artifact, c.artifact);
        }
    }
    EXPECT_EQ(counted, std::size_t{threads * per_thread});
}

}  // namespace
}  // namespace korvex::report
