// Command-line scanning seen from outside: conversions, abbreviations, joined values, aliases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/cli_run.h"

namespace korvex::test {
namespace {

TEST(cli_options_test, values_as_the_options_dump_shows_them) {
    struct row {
        std::vector<std::string> args;
        std::string line;
    };
    const row rows[] = {
        {{"--limit", "abc"}, "limit: 0"},
        {{"--limit", "12abc"}, "limit: 12"},
        {{"--limit=  -3"}, "limit: -3"},
        {{"--lim", "7"}, "limit: 7"},
        {{"--sensitivity", "4294967297"}, "sensitivity: 1"},
        {{"--sensitivity", "99999999999999999999999"}, "sensitivity: -1"},
        {{"--threads", "-1"}, "threads: 18446744073709551615"},
        {{"-t", "2"}, "threads: 2"},
        {{"-t2", "-t", "6"}, "threads: 6"},
        {{"--max-file", "-1"}, "max-file-length: 18446744073709551615"},
        {{"--max-file", "100"}, "max-file-length: 100"},
        {{"--retry=0"}, "retry: 0"},
        {{"--host", "a", "--host", "b,c"}, "host: b, c"},
        {{"--token="}, "token: (hidden)"},
        {{"--strip-tags", "html,.xml"}, "strip-tags: .html, .xml"},
        {{"--marker", ">>"}, "marker: >>"},
        {{"--fields=a,b"}, "fields: a,b"},
        {{"--local", "--follow-symlinks"}, "symlinks: true"},
        {{"--full"}, "full-file-only: true"},
        {{"--skip-binaries", "--pretty"}, "pretty: true"},
        {{"--exclude-dir", ".git", "--exclude-dir=out/", "--exclude-pattern", "\\.zip$"},
         "exclude:\n  directory: .git/\n  directory: out/\n  pattern: \\.zip$"},
    };
    for (const row& r : rows) {
        cli_run cli;
        std::vector<std::string> args = r.args;
        args.push_back("-d");
        const process_result result = cli.run(args);
        EXPECT_EQ(result.status, 1) << r.args[0];
        EXPECT_EQ(result.err, "Not sure what to do, try --help\n") << r.args[0];
        EXPECT_NE(("\n" + cli.options_dump()).find("\n" + r.line + "\n"), std::string::npos)
            << r.args[0] << "\n"
            << cli.options_dump();
    }
}

TEST(cli_options_test, abbreviations_and_targets_among_options) {
    cli_run cli;
    EXPECT_EQ(cli.run({"--hel"}).out, cli.run({"--help"}).out);
    EXPECT_EQ(cli.run({"--vers"}).status, 0);
    // Targets may come anywhere; "--" ends the options.
    cli.run({"a", "--debug", "--", "--version"});
    EXPECT_EQ(cli.options_dump().substr(0, 13), "action: SCAN\n");
    EXPECT_NE(
        cli.log().find("Command Line: " + std::string(KORVEX_BINARY) + " --debug -- a --version "),
        std::string::npos)
        << cli.log();
}

}  // namespace
}  // namespace korvex::test
