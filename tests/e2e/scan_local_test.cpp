// Scans through the built client in local mode: failure lines, exclusions, links, special files,
// walk errors, thread counts, and the record round trip through --stdin.
#include "e2e/cli_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>

namespace korvex::test {
namespace {

const std::string code_text = [] {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
    return text;
}();

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The second field of every output line: the file names the scan reported, in any order.
std::set<std::string> reported_names(const std::string& out) {
    std::set<std::string> names;
    for (const std::string& line : lines_of(out)) {
        const std::size_t first = line.find(',');
        const std::size_t length = std::stoul(line.substr(0, first));
        names.insert(line.substr(first + 1, length));
    }
    return names;
}

class scan_local_test : public testing::Test {
  protected:
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), run.dir.file(name).c_str()), 0) << name;
    }
    cli_run run;
};

TEST_F(scan_local_test, every_local_failure_line_and_a_record) {
    run.dir.write_file("t/good.c", code_text);
    run.dir.write_file("t/below.c", "a\nb\n");
    run.dir.write_file("t/one.c", "x");
    run.dir.write_file("t/bin.c", code_text + std::string(1, '\0'));
    ASSERT_EQ(::mkfifo(run.dir.file("t/fifo").c_str(), 0600), 0);
    link("t/good.c", "link.c");

    const process_result result =
        run.run({"--stdout", "--skip-binaries", "t", "missing.c", "link.c"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::set<std::string> failures;
    std::string record;
    for (const std::string& line : lines_of(result.out)) {
        if (line.find(",IGNORE:") != std::string::npos) {
            failures.insert(line);
        } else {
            record = line;
        }
    }
    EXPECT_EQ(failures, (std::set<std::string>{
                            "9,t/below.c,IGNORE:file_below_threshold.",
                            "7,t/bin.c,IGNORE:skipping_binary_file.",
                            "9,missing.c,IGNORE:file_does_not_exist.",
                            "7,t/one.c,IGNORE:file_<=1_byte.",
                            "6,link.c,IGNORE:skipping_symlink.",
                            "6,t/fifo,IGNORE:skipping_special_file.",
                        }));
    EXPECT_EQ(record.rfind("8,t/good.c,", 0), 0u) << record;
    EXPECT_EQ(record.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ-_.~",
                                       11),
              std::string::npos)
        << record;
}

TEST_F(scan_local_test, exclusions_by_directory_pattern_and_file) {
    for (const char* file : {"t/a.c", "t/build/x.c", "t/mybuild/y.c", "t/other/build", "t/z.zip",
                             "t/.hidden/h.c", "t/sub/b.c"}) {
        run.dir.write_file(file, "x");
    }
    run.dir.write_file("ignore", "# hidden things\n\n(^|/)\\.hidden/\n");
    const process_result result =
        run.run({"--stdout", "--debug", "--exclude-dir", "build", "--exclude-pattern", "\\.zip$",
                 "--exclude-from", "ignore", "t"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(reported_names(result.out),
              (std::set<std::string>{"t/a.c", "t/other/build", "t/sub/b.c"}));
    EXPECT_NE(run.log().find("excluding path 't/build'"), std::string::npos);
    EXPECT_EQ(run.log().find("t/build/x.c"), std::string::npos);

    const process_result missing = run.run({"--stdout", "--exclude-from", "nope", "t"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "exclude file not found: nope\n");
}

TEST_F(scan_local_test, links_are_followed_only_when_asked_and_loops_end) {
    run.dir.write_file("t/f.c", "x");
    run.dir.write_file("t/sub/b.c", "x");
    link("f.c", "t/link_f");
    link("sub", "t/link_d");
    link("nowhere", "t/dangling");
    link("..", "t/sub/up");

    const process_result plain = run.run({"--stdout", "t"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(reported_names(plain.out), (std::set<std::string>{"t/f.c", "t/sub/b.c"}));

    const process_result follow = run.run({"--stdout", "--symlinks", "--debug", "t"});
    ASSERT_EQ(follow.status, 0) << follow.err;
    EXPECT_EQ(reported_names(follow.out), (std::set<std::string>{"t/f.c", "t/sub/b.c", "t/link_f",
                                                                 "t/dangling", "t/link_d/b.c"}));
    EXPECT_NE(run.log().find("not entering 't/sub/up' again"), std::string::npos) << run.log();
}

TEST_F(scan_local_test, walk_errors_end_the_scan_with_a_filesystem_message) {
    run.dir.write_file("t/a.c", "x");
    link("self", "t/self");
    const process_result result = run.run({"--stdout", "t"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("filesytem exception: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("t/self"), std::string::npos) << result.err;
}

TEST_F(scan_local_test, an_unreadable_subdirectory_ends_the_scan) {
    run.dir.write_file("t/a.c", "x");
    run.dir.write_file("t/locked/b.c", "x");
    ASSERT_EQ(::chmod(run.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(run.dir.file("t/locked").c_str(), 0), 0);
    // Root reads any directory, so the client runs as an unprivileged user where it can.
    std::string program = KORVEX_BINARY;
    std::vector<std::string> args = {"--stdout", "t"};
    if (::geteuid() == 0) {
        program = "setpriv";
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", KORVEX_BINARY});
        const process_result probe = run_process(
            "setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "true"}, run.options);
        if (probe.status != 0) GTEST_SKIP() << "cannot drop privileges: " << probe.err;
    }
    const process_result result = run_process(program, args, run.options);
    ::chmod(run.dir.file("t/locked").c_str(), 0755);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.err.rfind("filesytem exception: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
}

TEST_F(scan_local_test, thread_counts_zero_and_above_the_cap) {
    for (int i = 0; i < 40; ++i) run.dir.write_file("t/f" + std::to_string(i) + ".c", "x");
    const process_result zero = run.run({"--stdout", "--threads", "0", "t"});
    ASSERT_EQ(zero.status, 0) << zero.err;
    EXPECT_EQ(reported_names(zero.out).size(), 40u);

    const process_result many = run.run({"--stdout", "--debug", "-t", "500", "t"});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(reported_names(many.out).size(), 40u);
    EXPECT_NE(run.log().find("number of threads capped at: 128"), std::string::npos);
    EXPECT_NE(run.log().find("starting 128 threads"), std::string::npos);
}

TEST_F(scan_local_test, stdin_takes_back_what_stdout_wrote_and_the_calendar_test) {
    run.dir.write_file("good.c", code_text);
    const process_result record = run.run({"--stdout", "good.c"});
    ASSERT_EQ(record.status, 0) << record.err;
    run.options.input = record.out + "second line\n";
    const process_result again = run.run({"--stdout", "--stdin"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, record.out);

    run.options.input = "4,abc,PAYLOAD\n";
    const process_result bad = run.run({"--stdout", "--stdin"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "invalid data on stdin (filename size invalid)\n");

    run.options.input.reset();
    const process_result cal = run.run({"--stdout", "--test-cal"});
    EXPECT_EQ(cal.status, 0) << cal.err;
    EXPECT_EQ(cal.out.rfind("8,test-cal,", 0), 0u) << cal.out;
    EXPECT_EQ(cal.out.size(), 11u + 217u + 1u) << cal.out;
}

}  // namespace
}  // namespace korvex::test
