// The exit rules: their syntax, their errors, and which files meet them.
#include "report/fail_policy.h"

#include "answers.h"

#include <gtest/gtest.h>

namespace korvex::report {
namespace {

using test::answer_fields;
using test::answer_line;

// Blanks around each rule are trimmed, so " failure" and "full " parse. The kept text is the
// trimmed rule as written, "|" splits licence patterns, and the severity word is read in any case
// ("High" gives high). Empty or blank input gives no rules, not an error.
TEST(parse_fail_rules, reads_every_rule_kind) {
    const auto rules =
        parse_fail_rules(" failure, match,full ,partial,license=GPL-*|AGPL-3.0*,cve=High");
    ASSERT_EQ(rules.size(), 6u);
    EXPECT_EQ(rules[0].kind, rule_kind::failure);
    EXPECT_EQ(rules[1].kind, rule_kind::match);
    EXPECT_EQ(rules[2].kind, rule_kind::full);
    EXPECT_EQ(rules[3].kind, rule_kind::partial);
    EXPECT_EQ(rules[4].kind, rule_kind::license);
    EXPECT_EQ(rules[4].patterns, (std::vector<std::string>{"GPL-*", "AGPL-3.0*"}));
    EXPECT_EQ(rules[4].text, "license=GPL-*|AGPL-3.0*");
    EXPECT_EQ(rules[5].kind, rule_kind::cve);
    EXPECT_EQ(rules[5].severity, severity_level::high);
    EXPECT_TRUE(parse_fail_rules("").empty());
    EXPECT_TRUE(parse_fail_rules("  ").empty());
}

// Each row holds the exact message. The rule list hint is appended only to unknown and empty rule
// messages, not to licence or severity faults. "unknown" is refused as a cve threshold.
TEST(parse_fail_rules, names_the_fault_of_a_bad_rule) {
    const std::string hint =
        " (rules: failure, match, full, partial, license=PATTERNS, cve=SEVERITY)";
    struct row {
        const char* label;
        const char* text;
        std::string message;
    };
    const std::vector<row> rows = {
        {"unknown word", "failures", "unknown rule \"failures\"" + hint},
        {"licence without value", "license=", "empty licence pattern in rule \"license=\""},
        {"empty alternative", "license=MIT||GPL-*",
         "empty licence pattern in rule \"license=MIT||GPL-*\""},
        {"licence without equals", "license", "unknown rule \"license\"" + hint},
        {"unknown severity", "cve=severe",
         "unknown severity \"severe\" in rule \"cve=severe\" (none, low, medium, high or "
         "critical)"},
        {"unknown is no threshold", "cve=unknown",
         "unknown severity \"unknown\" in rule \"cve=unknown\" (none, low, medium, high or "
         "critical)"},
        {"empty rule", "match,,full", "empty rule in \"match,,full\"" + hint},
        {"trailing comma", "match,", "empty rule in \"match,\"" + hint},
    };
    // ADD_FAILURE fires only when the parse succeeds. Any other exception type leaves the loop and
    // fails the test as uncaught.
    for (const row& r : rows) {
        try {
            parse_fail_rules(r.text);
            ADD_FAILURE() << r.label << ": no error";
        } catch (const fail_rule_error& e) {
            EXPECT_EQ(e.what(), r.message) << r.label;
        }
    }
}

// The operators OR and WITH and the parentheses are dropped. Commas, semicolons and slashes split
// the list, a trailing "+" stays with its identifier, and empty text gives no identifiers.
TEST(license_identifiers, splits_expressions_and_lists) {
    EXPECT_EQ(license_identifiers("MIT OR (GPL-2.0-only WITH Classpath-exception-2.0)"),
              (std::vector<std::string>{"MIT", "GPL-2.0-only", "Classpath-exception-2.0"}));
    EXPECT_EQ(license_identifiers("GPL-2.0+, BSD-3-Clause;Zlib/MIT"),
              (std::vector<std::string>{"GPL-2.0+", "BSD-3-Clause", "Zlib", "MIT"}));
    EXPECT_TRUE(license_identifiers("").empty());
}

// Files of every kind the rules tell apart.
void add_policy_fixture(scan_results& results) {
    // gpl names GPL only as one alternative of an expression, to test matching inside expressions.
    answer_fields gpl;
    gpl.artifact = "gplthing";
    gpl.license = "MIT OR GPL-2.0-or-later";
    // The file licence is lower case, so licence rules must match regardless of case.
    answer_fields gpl_file;  // the component is Zlib, the matched file says otherwise
    gpl_file.file_license = "gpl-3.0-only";
    // Copies gpl, so this file would meet the licence rule if the whitelist did not hide it. Only
    // the critical vulnerability shows through.
    answer_fields listed = gpl;  // covered by a whitelist rule
    listed.match = "full";
    listed.whitelisted = true;
    listed.cve_info = {test::cve("CVE-9", "CRITICAL", 9.8)};
    // No severity word and a score of 5.0, so the level must come from the score.
    answer_fields medium;
    medium.cve_info = {test::cve("CVE-5", "", 5.0)};
    // A record with only an id, so it has no level at all.
    answer_fields unrated;
    unrated.cve_info = {{{"id", "CVE-0"}}};

    // Braced initialisation sets only match; every other field keeps its default (libsample,
    // Zlib).
    results.add(test::answered("z/full.c", answer_line({"full"}), 0));
    results.add(test::answered("y/partial.c", answer_line({}), 1));
    results.add(test::answered("x/gpl.c", answer_line(gpl), 2));
    results.add(test::answered("w/gpl-file.c", answer_line(gpl_file), 3));
    results.add(test::answered("v/listed.c", answer_line(listed), 4));
    results.add(test::answered("u/medium.c", answer_line(medium), 5));
    results.add(test::answered("t/unrated.c", answer_line(unrated), 6));
    // An answer with no match counts under no rule.
    results.add(test::answered("s/none.c", R"({"match":"none"})", 7));
    results.add(test::not_answered("r/tiny.c", file_state::skipped, "file <=1 byte"));
    results.add(test::not_answered("q/gone.c", file_state::failed, "file does not exist"));
    // A well-formed answer that reports an error, which the failure rule counts like a failed
    // file.
    results.add(test::answered("p/refused.c", R"({"status":"error","error":"bad"})", 8));
}

// Each row parses and evaluates its rules on its own. The expected paths are sorted, which is the
// order the breach lists come in.
TEST(evaluate_rules, names_the_files_that_meet_each_rule) {
    scan_results results;
    add_policy_fixture(results);
    using files = std::vector<std::string>;
    struct row {
        const char* label;
        const char* rules;
        files expected;  // sorted, empty when the rule is not met
    };
    // v/listed.c is missing from match, full and licence rows because it is whitelisted. The
    // critical, medium and none rows include it because vulnerabilities ignore the whitelist.
    // cve=medium takes critical as well as medium, and zlib matches the default Zlib in any case.
    const std::vector<row> rows = {
        {"failure: failed files and failing answers, not skips",
         "failure",
         {"p/refused.c", "q/gone.c"}},
        {"match: every file with a match a whitelist does not cover",
         "match",
         {"t/unrated.c", "u/medium.c", "w/gpl-file.c", "x/gpl.c", "y/partial.c", "z/full.c"}},
        {"full", "full", {"z/full.c"}},
        {"partial",
         "partial",
         {"t/unrated.c", "u/medium.c", "w/gpl-file.c", "x/gpl.c", "y/partial.c"}},
        {"licence inside an expression and as file licence, any case",
         "license=GPL-*",
         {"w/gpl-file.c", "x/gpl.c"}},
        {"exact identifier", "license=GPL-3.0-only", {"w/gpl-file.c"}},
        {"alternatives",
         "license=Apache-2.0|zlib",
         {"t/unrated.c", "u/medium.c", "w/gpl-file.c", "y/partial.c", "z/full.c"}},
        {"no such licence", "license=AGPL-*", {}},
        {"critical counts even when whitelisted", "cve=critical", {"v/listed.c"}},
        {"medium from the score", "cve=medium", {"u/medium.c", "v/listed.c"}},
        {"none takes records without a level",
         "cve=none",
         {"t/unrated.c", "u/medium.c", "v/listed.c"}},
    };
    // A rule that no file meets yields no breach entry at all, not one with an empty file list.
    for (const row& r : rows) {
        const auto breaches = evaluate_rules(parse_fail_rules(r.rules), results);
        if (r.expected.empty()) {
            EXPECT_TRUE(breaches.empty()) << r.label;
            continue;
        }
        // One rule gives at most one breach, and the breach keeps the rule text as given.
        ASSERT_EQ(breaches.size(), 1u) << r.label;
        EXPECT_EQ(breaches[0].rule, r.rules) << r.label;
        EXPECT_EQ(breaches[0].files, r.expected) << r.label;
    }
    // Several rules report in the order given, each rule once.
    const auto both = evaluate_rules(parse_fail_rules("full,license=AGPL-*,failure"), results);
    // license=AGPL-* meets nothing, so only two breaches remain, in the order the rules were
    // written.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].rule, "full");
    EXPECT_EQ(both[1].rule, "failure");
}

}  // namespace
}  // namespace korvex::report
