// Scans through the built client while the files misbehave: they vanish, shrink or grow under
// the walk and the workers, cannot be read, lie 200 directories deep, or have names with line
// ends, quotes, backslashes and bytes that are not UTF-8. Output stays one whole result per line.
#include "e2e/cli_run.h"
#include "e2e/json_lines.h"
#include "support/test_server.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace korvex::test {
namespace {

using nlohmann::json;
constexpr const char* token = "Sup3rSecr3";

std::string source_text(int seed, int lines = 12) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += fmt::format("int v{}_{} = f({}, {});\n", seed, i, seed, i);
    return text;
}

struct record {
    std::string name;
    std::string payload;  // the payload text, or the IGNORE text of a failure line
};

// Reads records by their length field, so names holding line ends or commas come back whole.
// A line that does not fit the format fails the test.
std::vector<record> read_records(const std::string& out) {
    std::vector<record> records;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t comma = out.find(',', at);
        const std::string length_text = out.substr(at, comma - at);
        if (comma == std::string::npos || length_text.empty() ||
            length_text.find_first_not_of("0123456789") != std::string::npos) {
            ADD_FAILURE() << "not a record at " << at << ": " << out.substr(at, 80);
            return records;
        }
        const std::size_t length = std::stoul(length_text);
        const std::size_t name_end = comma + 1 + length;
        const std::size_t line_end = out.find('\n', name_end);
        if (name_end >= out.size() || out[name_end] != ',' || line_end == std::string::npos) {
            ADD_FAILURE() << "record cut at " << at << ": " << out.substr(at, 80);
            return records;
        }
        records.push_back(
            {out.substr(comma + 1, length), out.substr(name_end + 1, line_end - name_end - 1)});
        at = line_end + 1;
    }
    return records;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(fault_files_test, files_that_vanish_shrink_or_grow_before_their_turn) {
    test_server server;
    cli_run cli;
    cli.dir.write_file("first.c", source_text(0));
    for (const char* name : {"vanish.c", "shrink.c", "grow.c", "binary.c"}) {
        cli.dir.write_file(std::string("d/") + name, source_text(1));
    }
    // One worker takes first.c first; while its request waits, the rest changes on disk.
    std::atomic<int> requests{0};
    server.respond([&](const recorded_request&) {
        if (requests++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::unlink(cli.dir.file("d/vanish.c").c_str());
            write_bytes(cli.dir.file("d/shrink.c"), "x");
            write_bytes(cli.dir.file("d/grow.c"), source_text(2, 4000));
            write_bytes(cli.dir.file("d/binary.c"), source_text(3) + std::string(1, '\0'));
        }
        return answer::json(R"({"match":"none"})");
    });
    const process_result result =
        cli.run({"--host", server.url(), "--token", token, "-t", "1", "--max-file", "65536",
                 "--skip-binaries", "first.c", "d"});

    ASSERT_EQ(result.status, 0) << result.err;
    auto answers = answers_by_name(result.out);
    ASSERT_EQ(answers.size(), 5u) << result.out;
    EXPECT_EQ(answers["d/vanish.c"].value("reason", ""), "file does not exist");
    EXPECT_EQ(answers["d/shrink.c"].value("reason", ""), "file <=1 byte");
    EXPECT_EQ(answers["d/binary.c"].value("reason", ""), "skipping binary file");
    EXPECT_FALSE(answers["d/grow.c"].contains("reason"));
    EXPECT_FALSE(answers["first.c"].contains("reason"));
    // The grown file went above the limit: a whole-file fingerprint, one 18-byte payload.
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].field("hashes").size(), 25u) << sent[1].field("hashes");
}

TEST(fault_files_test, files_rewritten_while_workers_read_them_are_each_reported_once) {
    cli_run cli;
    constexpr int count = 1500;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(fmt::format("t/{}/f{}.c", i % 10, i));
        cli.dir.write_file(names.back(), source_text(i, 2 + i % 30));
    }
    // Sizes jump across the limit both ways and down to one byte, through truncation in place.
    std::atomic<bool> done{false};
    std::atomic<int> rewrites{0};
    std::thread mutator([&] {
        std::mt19937 random(7);
        while (!done) {
            const std::string& name = names[random() % count];
            const int fd = ::open(cli.dir.file(name).c_str(), O_WRONLY);
            if (fd < 0) continue;
            const std::string text =
                source_text(static_cast<int>(random() % 100), static_cast<int>(random() % 300));
            const off_t size = random() % 3 == 0 ? 1 : static_cast<off_t>(text.size());
            EXPECT_EQ(::pwrite(fd, text.data(), static_cast<std::size_t>(size), 0), size);
            EXPECT_EQ(::ftruncate(fd, size), 0);
            ::close(fd);
            ++rewrites;
        }
    });
    const process_result result = cli.run({"--stdout", "-t", "8", "--max-file", "4096", "t"});
    done = true;
    mutator.join();

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_GT(rewrites, 0);
    std::map<std::string, int> seen;
    for (const record& r : read_records(result.out)) {
        ++seen[r.name];
        EXPECT_TRUE(r.payload.rfind("IGNORE:", 0) == 0 ||
                    r.payload.find_first_not_of(
                        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-._~") ==
                        std::string::npos)
            << r.name << ": " << r.payload;
    }
    EXPECT_EQ(seen.size(), names.size());
    for (const std::string& name : names) EXPECT_EQ(seen[name], 1) << name;
}

// Root reads every file whatever its mode, so the client runs as nobody where it can; the file
// is then unreadable through its mode alone.
TEST(fault_files_test, unreadable_file_ends_the_scan_with_its_name) {
    cli_run cli;
    cli.dir.write_file("t/secret.c", source_text(0));
    ASSERT_EQ(::chmod(cli.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(cli.dir.file("t").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(cli.dir.file("t/secret.c").c_str(), 0), 0);
    std::string program = KORVEX_BINARY;
    std::vector<std::string> args = {"--stdout", "t"};
    if (::geteuid() == 0) {
        const std::vector<std::string> drop = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        std::vector<std::string> probe = drop;
        probe.push_back("true");
        if (run_process("setpriv", probe, cli.options).status != 0) {
            GTEST_SKIP() << "cannot drop privileges";
        }
        program = "setpriv";
        args.insert(args.begin(), KORVEX_BINARY);
        args.insert(args.begin(), drop.begin(), drop.end());
    }
    const process_result result = run_process(program, args, cli.options);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "filesytem exception: invalid path 't/secret.c'\n");
}

TEST(fault_files_test, tree_two_hundred_levels_deep) {
    cli_run cli;
    std::string dir = "t";
    std::vector<std::string> names;
    for (int level = 1; level <= 200; ++level) {
        dir += "/d";
        if (level % 50 == 0) {
            names.push_back(dir + "/f.c");
            cli.dir.write_file(names.back(), source_text(level));
        }
    }
    const process_result result = cli.run({"--stdout", "t"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::set<std::string> found;
    for (const record& r : read_records(result.out)) {
        EXPECT_EQ(r.payload.find("IGNORE:"), std::string::npos) << r.name;
        found.insert(r.name);
    }
    EXPECT_EQ(found, std::set<std::string>(names.begin(), names.end()));
}

// Names whose bytes need care in both output forms; each row's second text is the name as a JSON
// reader gets it back (bytes that are not UTF-8 come back as the characters of their values).
const std::pair<std::string, std::string> odd_names[] = {
    {"t/line\nend.c", "t/line\nend.c"},
    {"t/carriage\rreturn.c", "t/carriage\rreturn.c"},
    {"t/quo\"te.c", "t/quo\"te.c"},
    {"t/back\\slash.c", "t/back\\slash.c"},
    {"t/comma,name.c", "t/comma,name.c"},
    {"t/bad\xff\xfe.c", "t/bad\xc3\xbf\xc3\xbe.c"},
    {"t/cut\xc3.c", "t/cut\xc3\x83.c"},
    {"t/\xc3\xa9t\xc3\xa9.c", "t/\xc3\xa9t\xc3\xa9.c"},
    {"t/tab\tand{brace}.c", "t/tab\tand{brace}.c"},
};

TEST(fault_files_test, odd_names_stay_whole_in_server_answers) {
    test_server server;
    server.respond(answer::json(R"({"match":"none"})"));
    cli_run cli;
    std::map<std::string, std::string> expected;
    for (const auto& [name, read_back] : odd_names) {
        cli.dir.write_file(name, source_text(static_cast<int>(expected.size())));
        expected[read_back] = name;
    }
    // And one too short to fingerprint, for the failure line.
    cli.dir.write_file("t/short\n\"\xff.c", "x");
    expected["t/short\n\"\xc3\xbf.c"] = "short";

    const process_result result = cli.run({"--host", server.url(), "--token", token, "t"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto answers = answers_by_name(result.out);
    EXPECT_EQ(answers.size(), expected.size()) << result.out;
    for (const auto& [read_back, name] : expected) {
        EXPECT_EQ(answers.count(read_back), 1u) << name;
    }
    const auto failure = answers.find("t/short\n\"\xc3\xbf.c");
    ASSERT_NE(failure, answers.end());
    EXPECT_EQ(failure->second.value("reason", ""), "file <=1 byte");
}

TEST(fault_files_test, odd_names_stay_whole_in_local_records_and_read_back) {
    cli_run cli;
    std::set<std::string> names;
    for (const auto& entry : odd_names) {
        cli.dir.write_file(entry.first, source_text(static_cast<int>(names.size())));
        names.insert(entry.first);
    }
    const process_result result = cli.run({"--stdout", "t"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::set<std::string> found;
    for (const record& r : read_records(result.out)) {
        found.insert(r.name);
        // A name without line ends or commas also reads back through --stdin as the same record.
        if (r.name.find_first_of("\r\n,") != std::string::npos) continue;
        cli.options.input = fmt::format("{},{},{}\n", r.name.size(), r.name, r.payload);
        const process_result again = cli.run({"--stdin", "--stdout"});
        EXPECT_EQ(again.status, 0) << r.name << again.err;
        EXPECT_EQ(again.out, *cli.options.input) << r.name;
    }
    EXPECT_EQ(found, names);
}

}  // namespace
}  // namespace korvex::test
