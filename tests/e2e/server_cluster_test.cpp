// Two korvex-server nodes on one PostgreSQL database, driven by the built client with both hosts:
// the work is shared, a match id made by one node is opened by the other, and a node that stops
// in the middle of a scan fails only what it held while the other keeps answering.
#include "server/server_process.h"
#include "support/postgres_instance.h"
#include "support/run_process.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <memory>
#include <thread>

namespace korvex::test {
namespace {

using nlohmann::json;

constexpr const char* token = "Clu5terT0k";
constexpr int reference_files = 120;

// A C file of `count` distinct statements; `seed` keeps files apart.
std::string statements(const std::string& seed, int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format("    {}_sum_{} = fold_values({}_table, {}, {});\n", seed, i, seed, i,
                            i * 13 + 1);
    }
    return text;
}

// Sizes from a few hundred bytes to about 90 KB, as in a real source tree.
int line_count(int file) {
    return 8 + (file * 37) % 1500;
}

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

std::map<std::string, json> answers_by_file(const std::string& out) {
    std::map<std::string, json> answers;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const json line = json::parse(out.substr(start, end - start));
        EXPECT_EQ(answers.count(line["filename"]), 0u) << "answered twice: " << line;
        answers[line["filename"]] = line;
        start = end + 1;
    }
    return answers;
}

class server_cluster_test : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < reference_files; ++i) {
            dir.write_file(fmt::format("reference/src/r{}.c", i),
                           statements(fmt::format("ref{}", i), 1, line_count(i)));
        }
        const auto added =
            server({"add", "--db", database, "--artifact", "libcluster", "--author",
                    "Cluster Authors", "--version", "1.0", "--license", "MIT", "--url",
                    "https://example.org/libcluster", "--quiet", dir.file("reference")});
        ASSERT_EQ(added.status, 0) << added.err;
        ASSERT_EQ(server({"token", "add", "--db", database, token}).out, "token added\n");
        for (const char* name : {"a", "b"}) {
            nodes.push_back(std::make_unique<server_process>(
                KORVEX_SERVER_BINARY,
                std::vector<std::string>{"serve", "--db", database, "--listen", "127.0.0.1:0",
                                         "--threads", "8"},
                dir.file(std::string("node-") + name + ".log")));
        }
        // The project: whole copies, copies of a stretch among lines of its own, and new files.
        for (int i = 0; i < reference_files; ++i) {
            const std::string seed = fmt::format("ref{}", i);
            const std::string name = fmt::format("project/p{}.c", i);
            if (i % 3 == 0) {
                expected[name] = "full";
                dir.write_file(name, statements(seed, 1, line_count(i)));
            } else if (i % 3 == 1 && line_count(i) >= 30) {
                expected[name] = "partial";
                dir.write_file(name, statements("own" + seed, 1, 20) + statements(seed, 5, 20) +
                                         statements("own" + seed, 21, 20));
            } else {
                expected[name] = "none";
                dir.write_file(name, statements("new" + seed, 1, 40));
            }
        }
    }

    static process_result server(const std::vector<std::string>& args) {
        return run_process(KORVEX_SERVER_BINARY, args);
    }

    process_result client(const std::string& hosts, std::vector<std::string> args) {
        args.insert(args.begin(), {"--host", hosts, "--token", token});
        process_options options;
        options.cwd = dir.path();
        options.timeout = std::chrono::seconds(120);
        return run_korvex(args, options);
    }

    std::string both() const { return nodes[0]->url() + "," + nodes[1]->url(); }
    std::string log_of(const char* name) const {
        return dir.read_file(std::string("node-") + name + ".log");
    }

    temp_dir dir;
    const std::string database = shared_postgres().create_database();
    std::vector<std::unique_ptr<server_process>> nodes;
    std::map<std::string, std::string> expected;  // match kind by project file
};

TEST_F(server_cluster_test, both_nodes_share_the_scan_and_the_grep_and_open_each_others_ids) {
    const auto scanned = client(both(), {"-t", "4", "project"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    const auto answers = answers_by_file(scanned.out);
    ASSERT_EQ(answers.size(), expected.size());
    for (const auto& [name, kind] : expected) {
        EXPECT_EQ(answers.at(name)["match"], kind) << name;
    }
    const std::size_t on_a = count_of(log_of("a"), " scan token ");
    const std::size_t on_b = count_of(log_of("b"), " scan token ");
    EXPECT_EQ(on_a + on_b, expected.size());
    EXPECT_GT(on_a, 0u);
    EXPECT_GT(on_b, 0u);

    const auto grepped = client(both(), {"-t", "4", "--grep", "project"});
    EXPECT_EQ(grepped.status, 0) << grepped.err;
    EXPECT_EQ(count_of(grepped.out, "libcluster by Cluster Authors under MIT license"),
              static_cast<std::size_t>(
                  std::count_if(expected.begin(), expected.end(),
                                [](const auto& entry) { return entry.second != "none"; })));

    // An id made by node A, mirrored through node B alone.
    const auto on_node_a = client(nodes[0]->url(), {"project/p1.c"});
    const std::string mid = json::parse(on_node_a.out)["mid"];
    const auto mirrored = client(nodes[1]->url(), {"--mirror", mid, "--marker", "@@"});
    EXPECT_EQ(mirrored.status, 0) << mirrored.err;
    EXPECT_EQ(count_of(mirrored.out, "@@"), 20u);
    EXPECT_NE(mirrored.out.find("@@    ref1_sum_5 = "), std::string::npos);
    EXPECT_EQ(count_of(log_of("b"), " mirror token "), 1u);
}

TEST_F(server_cluster_test, a_node_stopped_mid_scan_fails_its_files_and_the_other_answers_on) {
    // Enough files for the scan to outlast the stop.
    for (int copy = 1; copy < 4; ++copy) {
        for (int i = 0; i < reference_files; ++i) {
            const std::string name = fmt::format("project/copy{}/p{}.c", copy, i);
            dir.write_file(name, dir.read_file(fmt::format("project/p{}.c", i)));
            expected[name] = expected[fmt::format("project/p{}.c", i)];
        }
    }
    auto run = std::async(std::launch::async, [&] {
        return client(both(), {"-t", "4", "project"});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count_of(log_of("a"), " scan token ") < 20 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    nodes[0]->stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(100)), std::future_status::ready)
        << "the client hangs";
    const process_result result = run.get();

    // The client ends its run when a host fails for good: the files node A held are reported
    // failed and every answer printed before is whole and right.
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.err.find("web request failed"), std::string::npos) << result.err;
    const auto answers = answers_by_file(result.out);
    EXPECT_LT(answers.size(), expected.size());
    for (const auto& [name, answer] : answers) {
        EXPECT_EQ(answer["match"], expected.at(name)) << name;
    }

    const auto after = client(nodes[1]->url(), {"-t", "2", "project/copy1"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(answers_by_file(after.out).size(), static_cast<std::size_t>(reference_files));
}

}  // namespace
}  // namespace korvex::test
