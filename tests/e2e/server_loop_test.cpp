// The whole loop through the built programs: korvex-server indexes a tree and serves it, the
// korvex client scans, greps, mirrors, edits lists and runs its tests against it.
#include "server/server_process.h"
#include "support/run_process.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>

namespace korvex::test {
namespace {

using nlohmann::json;

constexpr const char* token = "L00pT0ken1";

std::string lines_of(const std::string& seed, int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format("    {}_total_{} = accumulate({}_items, {}, {});\n", seed, i, seed, i,
                            i * 11 + 5);
    }
    return text;
}

process_result server_command(const std::vector<std::string>& args) {
    return run_process(KORVEX_SERVER_BINARY, args);
}

class server_loop_test : public ::testing::Test {
  protected:
    void SetUp() override {
        library = lines_of("lib", 1, 50);
        dir.write_file("reference/src/lib.c", library);
        dir.write_file("reference/include/lib.h", lines_of("header", 1, 12));
        const auto added = server_command(
            {"add", "--db", db(), "--artifact", "libsample", "--author", "Sample Authors",
             "--version", "2.1", "--license", "Zlib", "--url", "https://example.org/libsample",
             "--cpe", "cpe:2.3:a:sample:libsample:2.1", "--quiet", dir.file("reference")});
        ASSERT_EQ(added.status, 0) << added.err;
        EXPECT_EQ(
            added.out.rfind("added libsample 2.1: 2 files (2 with snippets, 62 snippet hashes)", 0),
            0u)
            << added.out;
        ASSERT_EQ(server_command({"token", "add", "--db", db(), token}).out, "token added\n");
        server = std::make_unique<server_process>(
            KORVEX_SERVER_BINARY,
            std::vector<std::string>{"serve", "--db", db(), "--listen", "127.0.0.1:0", "--threads",
                                     "12"},
            dir.file("server.log"));

        dir.write_file("project/copied.c", library);
        dir.write_file("project/mixed.c",
                       lines_of("own", 1, 30) + lines_of("lib", 11, 20) + lines_of("own", 31, 10));
        dir.write_file("project/fresh.c", lines_of("fresh", 1, 40));
    }

    std::string db() const { return dir.file("index.db"); }

    process_result client(std::vector<std::string> args) {
        args.insert(args.begin(), {"--host", server->url(), "--token", token});
        process_options options;
        options.cwd = dir.path();
        return run_korvex(args, options);
    }

    // The answer lines of a scan, by the file they name.
    std::map<std::string, json> scan(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = extra;
        args.push_back("project");
        const auto result = client(args);
        EXPECT_EQ(result.status, 0) << result.err;
        std::map<std::string, json> answers;
        std::size_t start = 0;
        while (start < result.out.size()) {
            const std::size_t end = result.out.find('\n', start);
            const json line = json::parse(result.out.substr(start, end - start));
            answers[line["filename"]] = line;
            start = end + 1;
        }
        return answers;
    }

    temp_dir dir;
    std::string library;
    std::unique_ptr<server_process> server;
};

TEST_F(server_loop_test, scans_find_full_partial_and_no_matches_and_mirror_them) {
    auto answers = scan();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers["project/copied.c"]["match"], "full");
    EXPECT_EQ(answers["project/copied.c"]["file"], "src/lib.c");
    EXPECT_EQ(answers["project/mixed.c"]["match"], "partial");
    EXPECT_EQ(answers["project/mixed.c"]["lines"], "11-30");
    EXPECT_EQ(answers["project/mixed.c"]["version"], "2.1");
    EXPECT_EQ(answers["project/fresh.c"],
              json::parse(R"({"filename":"project/fresh.c","match":"none"})"));
    EXPECT_EQ(scan({"--hide-nomatch"}).count("project/fresh.c"), 0u);

    const auto mirror = client({"--mirror", answers["project/mixed.c"]["mid"], "--marker", "@@"});
    EXPECT_EQ(mirror.status, 0) << mirror.err;
    std::string expected;
    for (int i = 1; i <= 50; ++i) {
        expected += (i >= 11 && i <= 30 ? "@@" : "") + lines_of("lib", i, 1);
    }
    expected
        .pop_back();  // the client prints the answer without its trailing white space, then "\n"
    EXPECT_EQ(mirror.out, expected + "\n");

    const auto grep = client({"--grep", "project/mixed.c"});
    EXPECT_EQ(grep.status, 0) << grep.err;
    std::string block =
        "libsample by Sample Authors under Zlib license (https://example.org/libsample)\n\n";
    for (int i = 11; i <= 30; ++i) block += "   " + lines_of("lib", i, 1);
    EXPECT_EQ(grep.out, block + "\n");
}

TEST_F(server_loop_test, list_actions_change_later_answers) {
    const auto added = client({"--whitelist", "known", "--whitelist-add", "libsample"});
    EXPECT_EQ(added.status, 0) << added.err;
    const json rule = json::parse(added.out);
    EXPECT_EQ(rule["status"], "ok");
    const json covered = scan({"--whitelist", "known"})["project/copied.c"];
    EXPECT_EQ(covered["wid"], rule["wid"]);
    EXPECT_EQ(covered["rid"], rule["rid"]);

    const auto listed = client({"--whitelist-ls"});
    EXPECT_EQ(json::parse(listed.out)[0]["rules"][0]["rule"], "libsample") << listed.out;
    EXPECT_EQ(client({"--whitelist", "known", "--whitelist-rm", "libsample"}).status, 0);
    EXPECT_FALSE(scan({"--whitelist", "known"})["project/copied.c"].contains("wid"));

    EXPECT_EQ(client({"--score-list-set", "Sample Authors,libsample,7"}).status, 0);
    EXPECT_EQ(scan()["project/copied.c"]["score"], 7);
    EXPECT_EQ(client({"--score-list-ls"}).out,
              "[{\"author\":\"Sample Authors\",\"artifact\":\"libsample\",\"score\":7}]\n");
    EXPECT_EQ(client({"--score-list-clear", "Sample Authors,libsample"}).status, 0);
    EXPECT_EQ(client({"--score-list-ls"}).out, "[]\n");
}

TEST_F(server_loop_test, vulnerabilities_route_and_no_match_test) {
    dir.write_file("feed.json", R"({"format":"NVD_CVE","vulnerabilities":[{"cve":{
        "id":"CVE-2023-4242","descriptions":[{"lang":"en","value":"Sample overflow."}],
        "metrics":{"cvssMetricV31":[{"cvssData":{"baseScore":5.3,"baseSeverity":"MEDIUM"}}]},
        "configurations":[{"nodes":[{"cpeMatch":[{"vulnerable":true,
        "criteria":"cpe:2.3:a:sample:libsample:*:*:*:*:*:*:*:*","versionEndIncluding":"2.1"}]}]}]}}]})");
    const auto imported = server_command({"import-cve", "--db", db(), dir.file("feed.json")});
    EXPECT_EQ(imported.out, "imported 1 vulnerabilities with 1 vulnerable configurations\n");

    EXPECT_EQ(scan({"--security"})["project/copied.c"]["cve"], json::parse(R"(["CVE-2023-4242"])"));
    const auto cpe =
        client({"--cpe", "cpe:2.3:a:sample:libsample:2.0,cpe:2.3:a:sample:libsample:3"});
    const json found = json::parse(cpe.out);
    EXPECT_EQ(found[0]["cve"][0]["id"], "CVE-2023-4242");
    EXPECT_EQ(found[1]["cve"].size(), 0u);

    const auto route = client({"--test-route"});
    EXPECT_EQ(route.status, 0) << route.err;
    EXPECT_NE(route.out.find("   1. korvex-server "), std::string::npos) << route.out;
    EXPECT_NE(route.out.find("(mode: sqlite)"), std::string::npos) << route.out;

    const auto nomatch = client({"--test-nomatch", "--threads", "8"});
    EXPECT_EQ(nomatch.status, 0) << nomatch.out << nomatch.err;

    // The log shows every request, and the token only masked.
    EXPECT_EQ(server->stop(), 0);
    const std::string log = dir.read_file("server.log");
    EXPECT_NE(log.find(" scan token L0******** "), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
}

}  // namespace
}  // namespace korvex::test
