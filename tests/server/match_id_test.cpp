// Sealed match ids: what they carry comes back only for the right account, key and time, and
// their size stays bounded however scattered the match.
#include "server/match_id.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvex::test {
namespace {

using server::match_ids;
using server::recent_match;

// Two different 32-byte keys stand for two nodes, so an id sealed under key_a must not open under
// key_b.
const std::string key_a(32, 'a');
const std::string key_b(32, 'b');
// A fixed clock value in seconds, so lifetimes can be tested at exact offsets from the moment the
// id was made.
constexpr std::int64_t made_at = 1'800'000'000;

TEST(match_id_test, an_id_opens_to_its_match_only_for_its_account_key_and_time) {
    // With a lifetime of 3600 s, opening at made_at + 3600 succeeds and made_at + 3601 is refused,
    // so the last second still counts.
    const match_ids ids(key_a, std::chrono::seconds(3600));
    // The first value, 7, is the account that open must be given back; 123456789 is the file,
    // false marks a partial match and the list holds the matched lines.
    const recent_match partial{7, 123456789, false, {3, 4, 5, 9, 10, 200000}};
    const std::string id = ids.make(partial, made_at);
    EXPECT_LE(id.size(), 80u) << "a plain match keeps a short id";

    const auto opened = ids.open(id, 7, made_at + 3600);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->file, 123456789);
    EXPECT_FALSE(opened->full);
    EXPECT_EQ(opened->lines, partial.lines);

    // A full match carries no line list, and the empty list must come back empty rather than being
    // filled in.
    const auto full = ids.open(ids.make({7, 5, true, {}}, made_at), 7, made_at);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->full);
    EXPECT_TRUE(full->lines.empty());

    std::string flipped = id;
    // Swapping one character of the id for another hexadecimal digit leaves a well-formed id whose
    // seal no longer fits.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    const struct {
        const char* label;
        std::string id;
        std::int64_t account;
        std::int64_t at;
        const match_ids& checker;
    } refused[] = {
        {"another account", id, 8, made_at, ids},
        {"expired", id, 7, made_at + 3601, ids},
        {"another node's key", id, 7, made_at, match_ids(key_b, std::chrono::seconds(3600))},
        {"one digit changed", flipped, 7, made_at, ids},
        {"cut short", id.substr(0, id.size() - 2), 7, made_at, ids},
        {"odd length", id + "0", 7, made_at, ids},
        {"not hexadecimal", std::string(id.size(), 'z'), 7, made_at, ids},
        {"empty", "", 7, made_at, ids},
        {"blind", "blind", 7, made_at, ids},
        {"far too long", std::string(1 << 20, '0'), 7, made_at, ids},
    };
    // open gives back something that tests false for every row, whatever the reason for refusing.
    for (const auto& row : refused) {
        EXPECT_FALSE(row.checker.open(row.id, row.account, row.at)) << row.label;
    }
}

TEST(match_id_test, a_scattered_match_is_bounded_and_still_marks_every_matched_line) {
    // 180,000 lines of which every third pair matched: 30,000 stretches.
    std::vector<std::uint32_t> lines;
    // Pairs 1-2, 7-8, … up to 179995-179996: (179995 - 1) / 6 + 1 = 30,000 pairs.
    for (std::uint32_t line = 1; line < 180000; line += 6) {
        lines.push_back(line);
        lines.push_back(line + 1);
    }
    // 179993 falls between the pairs 179989-179990 and 179995-179996, so it breaks the regular
    // pattern.
    lines.push_back(179993);  // a lone line between two regular stretches
    // std::includes below needs both ranges ascending, and the lone line was appended out of
    // order.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    const match_ids ids(key_a, std::chrono::seconds(60));
    const std::string id = ids.make({1, 2, false, lines}, made_at);
    EXPECT_LE(id.size(), match_ids::max_id_size);

    const auto opened = ids.open(id, 1, made_at);
    ASSERT_TRUE(opened);
    // The opened lines may cover more than was matched so that the id stays bounded, but each line
    // given to make must still be among them.
    EXPECT_TRUE(
        std::includes(opened->lines.begin(), opened->lines.end(), lines.begin(), lines.end()));
    // The ends stay exact: the first pair starts at 1 and the last ends at 179996.
    EXPECT_EQ(opened->lines.front(), 1u);
    EXPECT_EQ(opened->lines.back(), 179996u);
}

}  // namespace
}  // namespace korvex::test
