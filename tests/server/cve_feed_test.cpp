// Version order, CPE criteria and the checks on vulnerability feeds.
#include "server/cve_feed.h"
#include "server/sqlite_index_store.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

namespace korvex::test {
namespace {

// Versions compare part by part as numbers: 3.9 < 3.11, 1.010 equals 1.10, and a missing part
// equals zero, so 3.11 equals 3.11.0. A suffixed part orders after the bare one, and text parts
// compare as text.
TEST(cve_feed_test, versions_compare_part_by_part_and_numerically) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"3.11.2", "3.11.2", 0}, {"3.9", "3.11", -1},       {"3.11", "3.11.0", 0},
        {"10.0", "9.9.9", 1},    {"2.0.0-rc1", "2.0.0", 1}, {"1.010", "1.10", 0},
        {"a", "b", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(cve_feed_test, cpe_names_match_criteria_by_part_wildcard_and_range) {
    // The exact criterion has only a name. The range criterion starts at 3.0 inclusive and ends at
    // 3.11.3 exclusive, as the cases below show.
    const server::cpe_criterion exact{"cpe:2.3:a:nlohmann:json:3.11.2:*:*:*:*:*:*:*", "", "", "",
                                      ""};
    const server::cpe_criterion range{"cpe:2.3:a:nlohmann:json:*:*:*:*:*:*:*:*", "3.0", "", "",
                                      "3.11.3"};
    const struct {
        const char* label;
        // The criterion is a reference to one of the two locals above, so the rows share them.
        const server::cpe_criterion& criterion;
        const char* name;
        bool expected;
    } cases[] = {
        {"same version", exact, "cpe:2.3:a:nlohmann:json:3.11.2", true},
        {"case folded", exact, "cpe:2.3:a:NLOHMANN:JSON:3.11.2", true},
        {"other version", exact, "cpe:2.3:a:nlohmann:json:3.11.3", false},
        {"other vendor", exact, "cpe:2.3:a:someone:json:3.11.2", false},
        {"vendor wildcard", exact, "cpe:2.3:a:*:json:3.11.2", true},
        {"not a cpe", exact, "nlohmann:json", false},
        {"inside the range", range, "cpe:2.3:a:nlohmann:json:3.10.5", true},
        {"range start included", range, "cpe:2.3:a:nlohmann:json:3.0", true},
        {"range end excluded", range, "cpe:2.3:a:nlohmann:json:3.11.3", false},
        {"before the range", range, "cpe:2.3:a:nlohmann:json:2.1.1", false},
        {"no version", range, "cpe:2.3:a:nlohmann:json", true},
    };
    // Short names match on the parts they give. A "*" vendor in the name matches, and a name with
    // no version falls inside any range.
    for (const auto& c : cases) {
        EXPECT_EQ(server::cpe_matches(c.criterion, c.name), c.expected) << c.label;
    }
}

TEST(cve_feed_test, broken_feeds_are_refused_whole) {
    temp_dir dir;
    // Each run opens a new SQLite store in a temporary directory, so the final count sees only
    // what these feeds left behind.
    server::sqlite_index_store store(dir.file("db"));
    const struct {
        const char* label;
        const char* feed;
        const char* message;
    } cases[] = {
        {"not json", "{", "invalid vulnerability feed: [json.exception.parse_error.101]"},
        {"no list", R"({"CVE_Items":[]})",
         "invalid vulnerability feed: no \"vulnerabilities\" array"},
        {"no id", R"({"vulnerabilities":[{"cve":{"id":"CVE-1"}},{"cve":{}}]})",
         "invalid vulnerability feed: an entry without \"cve\".\"id\""},
        {"wrong shape", R"({"vulnerabilities":[{"cve":{"id":"CVE-2","configurations":[1]}}]})",
         "invalid vulnerability feed: CVE-2: [json.exception.type_error.306]"},
    };
    for (const auto& c : cases) {
        try {
            server::import_cve_feed(store, c.feed);
            ADD_FAILURE() << c.label << ": no exception";
        } catch (const server::cve_feed_exception& e) {
            // Only the message prefix is compared, because the JSON library's own text follows it.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.label << ": " << e.what();
        }
    }
    // Nothing of a refused feed stays, not even its good first record.
    EXPECT_TRUE(server::cves_for_cpe(store, "cpe:2.3:a:x:y").empty());
    // Counting rows directly shows that CVE-1 from the "no id" feed was not kept either.
    auto count = store.db().prepare("SELECT count(*) FROM cve");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int_at(0), 0);
}

}  // namespace
}  // namespace korvex::test
