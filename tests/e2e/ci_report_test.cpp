// The client in a pipeline, against the built korvex-server: bills of materials that pass the
// official schemas, the summary, and the exit status of the --fail-on rules.
#include "server/server_process.h"
#include "support/run_process.h"
#include "support/sbom_schema.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <set>

namespace korvex::test {
namespace {

using nlohmann::json;

// The token added to the database in SetUp and sent by client() unless another key is passed; a
// run with any other key expects the server to refuse it.
constexpr const char* token = "C1T0ken123";
// Exit status expected when a --fail-on rule is met; the same runs without the rule end with 0.
constexpr int policy_status = 2;

std::string lines_of(const std::string& seed, int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format("    {}_total_{} = accumulate({}_items, {}, {});\n", seed, i, seed, i,
                            i * 11 + 5);
    }
    return text;
}

class ci_report_test : public ::testing::Test {
  protected:
    // All database writes (two references and the token) run as separate processes before the
    // server starts on the same index.db, so the first client call finds them all.
    void SetUp() override {
        index("zlibish", "Zlib", "2.1", "https://github.com/sample/zlibish", "zlib", 60);
        index("gplthing", "GPL-2.0-only", "1.0", "https://example.org/gplthing", "gpl", 60);
        EXPECT_EQ(run_process(KORVEX_SERVER_BINARY, {"token", "add", "--db", db(), token}).status,
                  0);
        // Listening on port 0 leaves the choice of port to the system; client() reaches the server
        // through server->url().
        server = std::make_unique<server_process>(
            KORVEX_SERVER_BINARY,
            std::vector<std::string>{"serve", "--db", db(), "--listen", "127.0.0.1:0", "--quiet"},
            dir.file("server.log"));

        // A project of real size: hundreds of own files, some of them large, one copy of the
        // Zlib library and one file with a snippet of the GPL one.
        for (int i = 0; i < 300; ++i) {
            // Files whose number is a multiple of 50 (0, 50, ... 250, six files) get 2000 lines,
            // the rest 40; the seeds own0 to own299 occur in no reference, so these files match
            // nothing.
            dir.write_file(fmt::format("project/own/f{}.c", i),
                           lines_of(fmt::format("own{}", i), 1, i % 50 == 0 ? 2000 : 40));
        }
        dir.write_file("project/vendor/zlibish.c", lines_of("zlib", 1, 60));
        dir.write_file("gpl/mixed.c",
                       lines_of("mine", 1, 30) + lines_of("gpl", 11, 20) + lines_of("mine", 31, 9));
    }

    // Writes the reference source under reference/<artifact>/src/lib.c and indexes that directory
    // with its author, version, licence and url; a failed add stops SetUp and prints the tool's
    // stderr.
    void index(const std::string& artifact, const std::string& licence, const std::string& version,
               const std::string& url, const std::string& seed, int lines) {
        dir.write_file("reference/" + artifact + "/src/lib.c", lines_of(seed, 1, lines));
        const auto added =
            run_process(KORVEX_SERVER_BINARY,
                        {"add", "--db", db(), "--artifact", artifact, "--author",
                         "Authors of " + artifact, "--version", version, "--license", licence,
                         "--url", url, "--quiet", dir.file("reference/" + artifact)});
        ASSERT_EQ(added.status, 0) << added.err;
    }

    std::string db() const { return dir.file("index.db"); }

    // Puts the server address and key first, so callers pass only options and paths; the working
    // directory is the temp dir, so "project", "gpl" and the SBOM file names resolve inside it.
    process_result client(std::vector<std::string> args, const std::string& key = token) {
        args.insert(args.begin(), {"--host", server->url(), "--token", key});
        process_options options;
        options.cwd = dir.path();
        options.timeout = std::chrono::minutes(3);
        return run_korvex(args, options);
    }

    // The answer lines without the match ids, which differ from one scan to the next.
    static std::multiset<std::string> answers_of(const std::string& out) {
        std::multiset<std::string> lines;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = out.find('\n', start);
            json line = json::parse(out.substr(start, end - start));
            line.erase("mid");
            lines.insert(line.dump());
            start = end + 1;
        }
        return lines;
    }

    // Collects the "name" of each element of the array under the key list; as a set, order and
    // duplicates do not matter.
    static std::set<std::string> component_names(const json& document, const char* list) {
        std::set<std::string> names;
        for (const json& item : document[list]) names.insert(item["name"].get<std::string>());
        return names;
    }

    temp_dir dir;
    std::unique_ptr<server_process> server;
};

TEST_F(ci_report_test, gpl_match_writes_valid_sboms_prints_the_summary_and_fails_the_policy) {
    // The baseline: the same scan with no reporting options must succeed with nothing on stderr.
    const auto plain = client({"project", "gpl"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");

    // "GPL-*" is meant to cover gplthing's "GPL-2.0-only" licence; the zlibish match under "Zlib"
    // does not meet it.
    const auto checked = client({"--sbom", "cyclonedx:a.json", "--sbom", "spdx:b.json", "--summary",
                                 "--fail-on", "license=GPL-*", "project", "gpl"});
    EXPECT_EQ(checked.status, policy_status) << checked.err;
    // Equal answer sets show that SBOM, summary and fail-on options leave the results on stdout
    // unchanged.
    EXPECT_EQ(answers_of(checked.out), answers_of(plain.out)) << "the results stay as they were";
    // rfind(..., 0) == 0 is a prefix test: stderr must begin with the summary; 302 is the 300 own
    // files plus zlibish.c and mixed.c.
    EXPECT_EQ(checked.err.rfind("Scan summary:\n  files: 302 in all, 302 fingerprinted", 0), 0u)
        << checked.err;
    // The full match is the vendor copy, the partial one mixed.c.
    EXPECT_NE(checked.err.find("  matches: 1 full, 1 partial, in 2 files\n"), std::string::npos)
        << checked.err;
    EXPECT_NE(
        checked.err.find("  fail-on rule \"license=GPL-*\" met by 1 file:\n    gpl/mixed.c\n"),
        std::string::npos)
        << checked.err;

    const json cyclonedx = json::parse(dir.read_file("a.json"));
    const json spdx = json::parse(dir.read_file("b.json"));
    EXPECT_EQ(component_names(cyclonedx, "components"),
              (std::set<std::string>{"gplthing", "zlibish"}));
    // The described project is the directory the scan ran in.
    const std::string project = dir.path().substr(dir.path().rfind('/') + 1);
    EXPECT_EQ(component_names(spdx, "packages"),
              (std::set<std::string>{project, "gplthing", "zlibish"}));
    EXPECT_EQ(spdx["files"].size(), 302u);
    // Schema validation comes last so every check above still runs when the schemas are absent.
    if (!sbom_schema_dir()) {
        GTEST_SKIP() << "the official schemas are not in ../shared/schemas beside the project";
    }
    EXPECT_EQ(sbom_schema_errors("cyclonedx", dir.file("a.json")), "");
    EXPECT_EQ(sbom_schema_errors("spdx", dir.file("b.json")), "");
}

TEST_F(ci_report_test, a_scan_without_gpl_code_passes_the_policy) {
    // Without the gpl directory only zlibish matches, so the rule is not met: status 0 and no rule
    // line in the summary.
    const auto clean = client(
        {"--sbom", "cyclonedx:a.json", "--summary", "--fail-on", "license=GPL-*", "project"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err.find("fail-on rule"), std::string::npos) << clean.err;
    EXPECT_EQ(component_names(json::parse(dir.read_file("a.json")), "components"),
              (std::set<std::string>{"zlibish"}));
}

TEST_F(ci_report_test, a_refused_token_fails_the_failure_rule_even_with_hidden_failures) {
    // With a refused key every request fails, and --hide-nomatch is given so the failed files are
    // hidden from stdout.
    const auto plain = client({"--hide-nomatch", "project/vendor"}, "Wr0ngT0ken");
    EXPECT_EQ(plain.status, 0) << "without the rule the run ends as it always did";
    const auto refused =
        client({"--hide-nomatch", "--fail-on", "failure", "project/vendor"}, "Wr0ngT0ken");
    EXPECT_EQ(refused.status, policy_status) << refused.err;
    EXPECT_EQ(refused.out, plain.out);
    EXPECT_EQ(refused.err, "") << "no summary unless asked";
}

}  // namespace
}  // namespace korvex::test
