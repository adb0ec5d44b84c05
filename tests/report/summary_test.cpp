// The summary in its two forms.
#include "report/summary.h"

#include "answers.h"

#include <gtest/gtest.h>

namespace korvex::report {
namespace {

using test::answer_fields;
using test::answer_line;

// The fixture has 7 files. Three are answered (a.c full, b.c with a whitelisted partial libsample
// and a partial gplthing, c.c none), three are skipped (two too small, one binary) and one has
// failed. That gives 1 full and 2 partial matches in 2 files, plus one critical and one low
// vulnerability.
void add_summary_fixture(scan_results& results) {
    answer_fields gpl;
    gpl.artifact = "gplthing";
    gpl.version = "1.0";
    // With an empty author, the summary line for gplthing leaves out the "by ..." part.
    gpl.author = "";
    gpl.license = "GPL-2.0-only";
    gpl.cve_info = {test::cve("CVE-1", "CRITICAL", 9.1), test::cve("CVE-2", "LOW", 2.0)};
    answer_fields listed;
    listed.whitelisted = true;
    results.add(test::answered("src/a.c", answer_line({"full"}), 0));
    results.add(test::answered("src/b.c", answer_line(listed) + "\n" + answer_line(gpl), 1));
    results.add(test::answered("src/c.c", R"({"match":"none"})", 2));
    results.add(test::not_answered("src/d.c", file_state::skipped, "file <=1 byte"));
    results.add(test::not_answered("src/e.c", file_state::skipped, "file <=1 byte"));
    results.add(test::not_answered("src/f.bin", file_state::skipped, "skipping binary file"));
    results.add(test::not_answered("src/g.c", file_state::failed, "file does not exist"));
}

TEST(summary_text, counts_files_matches_vulnerabilities_and_met_rules) {
    scan_results results;
    add_summary_fixture(results);
    const std::vector<rule_breach> breaches = {
        {"license=GPL-*", {"src/b.c"}},
        {"match", {"src/a.c", "src/b.c", "src/x.c"}},
    };
    // The last argument caps the files listed under each met rule: "match" has 3 files, so two are
    // printed and then "and 1 more". The rate is 7 files / 2.0 s = 3.5 files/s. Skipped and failed
    // counts are grouped by reason text.
    EXPECT_EQ(summary_text({results, 2.0, breaches}, 2),
              "Scan summary:\n"
              "  files: 7 in all, 3 fingerprinted, 3 skipped, 1 failed\n"
              "  skipped: 2 file <=1 byte, 1 skipping binary file\n"
              "  failed: 1 file does not exist\n"
              "  matches: 1 full, 2 partial, in 2 files\n"
              "    gplthing 1.0 (GPL-2.0-only): 0 full, 1 partial\n"
              "    libsample 2.1 by Sample Authors (Zlib): 1 full, 1 partial, 1 whitelisted\n"
              "  vulnerabilities: 1 critical, 1 low\n"
              "  time: 2.0 s, 3.5 files/s\n"
              "  fail-on rule \"license=GPL-*\" met by 1 file:\n"
              "    src/b.c\n"
              "  fail-on rule \"match\" met by 3 files:\n"
              "    src/a.c\n"
              "    src/b.c\n"
              "    and 1 more\n");

    scan_results empty;
    // Lines for skipped, failed, vulnerabilities and rules appear only when there is something to
    // count. Zero seconds gives 0.0 files/s rather than a division by zero.
    EXPECT_EQ(summary_text({empty, 0.0, {}}),
              "Scan summary:\n"
              "  files: 0 in all, 0 fingerprinted, 0 skipped, 0 failed\n"
              "  matches: 0 full, 0 partial, in 0 files\n"
              "  time: 0.0 s, 0.0 files/s\n");
}

// Names and fields from outside come from the file system or the server. In the text summary, ESC
// and BEL are shown as \x escapes and no carriage return survives, so none of them can act on the
// terminal.
TEST(summary_text, shows_outside_text_without_control_characters) {
    scan_results results;
    answer_fields hostile;
    hostile.artifact = "evil\x1b]0;title\x07";
    hostile.license = "MIT\r\n";
    results.add(test::answered("a\x1b[2Jb.c", answer_line(hostile), 0));
    const std::string text = summary_text({results, 1.0, {{"match", {"a\x1b[2Jb.c"}}}});
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_NE(text.find("evil\\x1b]0;title\\x07"), std::string::npos) << text;
    EXPECT_NE(text.find("    a\\x1b[2Jb.c\n"), std::string::npos) << text;
}

// The JSON summary has the same counts as the text form but no cap on listed files: all 50 files
// of the met rule are kept.
TEST(summary_json, holds_every_count_and_names_all_files_of_a_met_rule) {
    scan_results results;
    add_summary_fixture(results);
    std::vector<std::string> many;
    for (int i = 0; i < 50; ++i) many.push_back(fmt::format("f{}.c", i));
    const auto summary = summary_json({results, 0.5, {{"match", many}}});
    // Files are counted in total and by state, with the skipped and failed counts also grouped by
    // reason text.
    EXPECT_EQ(summary["files"], nlohmann::ordered_json::parse(
                                    R"({"total":7,"fingerprinted":3,"skipped":3,"failed":1,
                      "skipped_by_reason":{"file <=1 byte":2,"skipping binary file":1},
                      "failed_by_reason":{"file does not exist":1}})"));
    EXPECT_EQ(summary["matches"]["full"], 1);
    EXPECT_EQ(summary["matches"]["partial"], 2);
    EXPECT_EQ(summary["matches"]["files_with_matches"], 2);
    // components[1] is libsample 2.1; its whitelisted count of 1 comes from b.c's match.
    EXPECT_EQ(summary["matches"]["components"][1],
              nlohmann::ordered_json::parse(
                  R"({"artifact":"libsample","version":"2.1","author":"Sample Authors",
                      "licenses":["Zlib"],"full":1,"partial":1,"whitelisted":1})"));
    // All six severity levels appear, even those with a count of zero.
    EXPECT_EQ(summary["vulnerabilities"],
              nlohmann::ordered_json::parse(
                  R"({"critical":1,"high":0,"medium":0,"low":1,"none":0,"unknown":0})"));
    EXPECT_EQ(summary["elapsed_seconds"], 0.5);
    // 7 files in 0.5 s gives 14.0 files/s.
    EXPECT_EQ(summary["files_per_second"], 14.0);
    EXPECT_EQ(summary["fail_on_met"][0]["files"].size(), 50u);
}

}  // namespace
}  // namespace korvex::report
