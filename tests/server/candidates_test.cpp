// Candidate search and ranking: which shared lines count, the order of matches, batched lookups,
// the cutoff for common hashes and the cap on hashes per request.
#include "server/candidates.h"
#include "server/matcher.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace korvex::test {
namespace {

// A file of snippets written as one letter per line: lower case for content lines, upper case
// for boilerplate; the same letter is the same hash. Line numbers are 10, 20, 30, ...
server::stored_file letters_file(const std::string& letters) {
    server::stored_file file;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char c = letters[i];
        file.snippets.push_back(server::pack_snippet(static_cast<std::uint64_t>(std::tolower(c)),
                                                     static_cast<std::uint32_t>(10 * (i + 1))));
        file.content.push_back(std::islower(static_cast<unsigned char>(c)) != 0);
    }
    return file;
}

std::unordered_set<std::uint64_t> letters_set(const std::string& letters) {
    std::unordered_set<std::uint64_t> set;
    for (const char c : letters) set.insert(static_cast<std::uint64_t>(c));
    return set;
}

TEST(candidates_test, only_shared_content_lines_next_to_each_other_count) {
    const struct {
        const char* label;
        const char* file;
        const char* scanned;
        const char* evidence;  // the content hashes indexed and not common
        std::vector<std::uint32_t> lines;
        std::size_t hits;
    } cases[] = {
        {"a lone shared line", "axb", "a", "a", {}, 0},
        {"two neighbours", "abx", "ab", "ab", {10, 20}, 2},
        {"boilerplate between counted lines is marked", "aXb", "axb", "ab", {10, 20, 30}, 2},
        {"boilerplate does not break a run", "aXYb", "ab", "ab", {10, 40}, 2},
        {"boilerplate next to boilerplate", "XYab", "xy", "", {}, 0},
        {"boilerplate is no neighbour", "aXcd", "ax", "a", {}, 0},
        {"an unshared content line breaks the run", "azb", "ab", "ab", {}, 0},
        {"a repeated hash counts once", "abab", "ab", "ab", {10, 20, 30, 40}, 2},
        {"boilerplate at a run's edge stays out", "XabY", "xaby", "ab", {20, 30}, 2},
        {"a common hash is no evidence", "abcd", "abcd", "abd", {10, 20}, 2},
    };
    for (const auto& c : cases) {
        std::size_t hits = 99;
        const auto lines = server::copied_lines(letters_file(c.file), letters_set(c.scanned),
                                                letters_set(c.evidence), hits);
        EXPECT_EQ(lines, c.lines) << c.label;
        EXPECT_EQ(hits, c.hits) << c.label;
    }
}

TEST(candidates_test, ranking_weighs_partial_candidates_orders_and_keeps_the_limit) {
    const auto candidate = [](std::int64_t id, const char* letters, const char* artifact) {
        server::candidate c;
        c.file = id;
        c.hits = 100;  // raw counts are replaced by the lines that count
        c.stored = letters_file(letters);
        c.stored->component.artifact = artifact;
        return c;
    };
    server::candidate_set set;
    set.evidence = letters_set("abcdef");
    set.files = {candidate(1, "abcd", "low"), candidate(2, "abcdef", "more"),
                 candidate(3, "abcd", "favoured"), candidate(4, "axbycz", "scattered")};
    const auto score_of = [](const server::component_info& c) {
        return c.artifact == "favoured" ? std::int64_t{5} : std::int64_t{0};
    };
    server::rank_candidates(set, letters_set("abcdef"), 3, score_of, 2);
    ASSERT_EQ(set.files.size(), 2u);
    EXPECT_EQ(set.files[0].file, 2);
    EXPECT_EQ(set.files[0].hits, 6u);
    EXPECT_EQ(set.files[1].file, 3);  // four hits like file 1, but a higher score
    EXPECT_EQ(set.files[1].score, 5);
}

TEST(candidates_test, the_common_hash_limit_is_a_share_of_the_index_with_a_floor) {
    EXPECT_EQ(server::common_hash_limit(0), server::common_hash_floor);
    EXPECT_EQ(server::common_hash_limit(10000), server::common_hash_floor);
    EXPECT_EQ(server::common_hash_limit(22446), 225u);
}

// Hashes in batches: a scanned file of 2,500 lines, copied from the end of an indexed file of
// 3,000, needs several batches; a header line shared by more files than the limit does not
// count, so a file that shares only that header and a few lines stays out.
class candidates_backend_test : public ::testing::TestWithParam<backend> {};
KORVEX_ON_BOTH_BACKENDS(candidates_backend_test);

TEST_P(candidates_backend_test, lookups_in_batches_find_copies_and_skip_common_hashes) {
    temp_dir tree;
    const std::string header =
        "// Copyright (c) the widget authors, all rights reserved.\n"
        "// Licensed under the widget licence, version 2.\n";
    const std::string big = header + code_lines("big", 1, 3000);
    tree.write_file("lib/big.c", big);
    for (std::size_t i = 0; i < server::common_hash_floor + 1; ++i) {
        tree.write_file(fmt::format("lib/small{:03}.c", i),
                        header + code_lines(fmt::format("small{}", i), 1, 8));
    }
    const auto store = server::open_index(fresh_index(GetParam(), tree));
    server::index_component(*store, {"lib", "L", "1", "MIT", "u", ""}, tree.file("lib"), nullptr);

    const std::string scanned = header + code_lines("big", 501, 2500) + code_lines("own", 1, 50);
    const auto located = txistorra_encoder::locate_snippet_hashes(
        reinterpret_cast<const std::uint8_t*>(scanned.data()), scanned.size());
    std::vector<std::uint64_t> hashes;
    for (const auto& h : located) hashes.push_back(h.hash);
    const server::candidate_set found = server::find_candidates(*store, {}, hashes, 6, 50);
    ASSERT_FALSE(found.full);
    ASSERT_EQ(found.files.size(), 1u);
    EXPECT_EQ(found.files[0].stored->path, "big.c");
    EXPECT_EQ(found.files[0].hits, 2500u);  // the two header lines are too common to count

    std::size_t hits = 0;
    const auto lines = server::copied_lines(*found.files[0].stored, {hashes.begin(), hashes.end()},
                                            found.evidence, hits);
    EXPECT_EQ(server::line_ranges(lines), "503-3002");
}

TEST(candidates_test, a_request_above_the_hash_cap_is_refused) {
    server_corpus corpus;
    const auto store = server::open_index(corpus.database());
    const server::match_ids ids(std::string(32, 'k'), std::chrono::seconds(60));
    server::scan_request request;
    request.hashes = payload_of(code_lines("many", 1, 11));
    try {
        server::matcher(*store, ids, 10).scan(1, request);
        FAIL() << "no exception";
    } catch (const server::request_exception& e) {
        EXPECT_STREQ(e.what(), "too many snippet hashes: 11 (at most 10)");
    }
    request.hashes = payload_of(code_lines("many", 1, 10));
    EXPECT_EQ(server::matcher(*store, ids, 10).scan(1, request), R"({"match":"none"})");
}

}  // namespace
}  // namespace korvex::test
