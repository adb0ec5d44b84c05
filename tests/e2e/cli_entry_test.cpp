// Action selection, the fixed texts and every way a run ends, seen from outside the binary.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/cli_run.h"

namespace korvex::test {
namespace {

// Each row pairs an action with the next one down the precedence list and expects the first to
// win; the three score-list actions show as "?" yet still beat --stdin, a path alone selects SCAN,
// and options with no action give NONE.
TEST(cli_entry_test, first_selected_action_wins) {
    struct row {
        std::vector<std::string> args;
        const char* action;
    };
    const row rows[] = {
        {{"--help", "--version"}, "HELP"},
        {{"--version", "src"}, "VERSION"},
        {{"--credits", "--password", "x"}, "CREDITS"},
        {{"--password", "x", "--test-cal"}, "PASSWORD"},
        {{"--test-nomatch", "--test-route"}, "TEST_NOMATCH"},
        {{"--test-route", "--test-cal"}, "TEST_ROUTE"},
        {{"--test-benchmark", "--test-cal"}, "TEST_CAL"},
        {{"--test-benchmark", "--mirror", "m"}, "TEST_BENCHMARK"},
        {{"--mirror", "m", "--cpe", "c"}, "MIRROR"},
        {{"--cpe", "c", "--whitelist-ls"}, "CPE"},
        {{"--whitelist-ls", "--whitelist-add", "r"}, "WHITELIST_LS"},
        {{"--whitelist-add", "r", "--whitelist-rm", "r"}, "WHITELIST_ADD"},
        {{"--whitelist-rm", "r", "--score-list-ls"}, "WHITELIST_RM"},
        {{"--score-list-ls", "--stdin"}, "?"},
        {{"--score-list-set", "a,b,1", "--stdin"}, "?"},
        {{"--score-list-clear", "a,b", "--stdin"}, "?"},
        {{"--stdin", "src"}, "READ_STDIN"},
        {{"src"}, "SCAN"},
        {{"--limit", "5"}, "NONE"},
    };
    for (const row& r : rows) {
        // A fresh cli_run per row, so each options_dump() holds only that row's run.
        cli_run cli;
        std::vector<std::string> args = r.args;
        args.insert(args.begin(), "--debug");
        const process_result result = cli.run(args);
        // A timed-out run leaves no dump to check, so the test stops there.
        ASSERT_FALSE(result.timed_out) << r.action;
        // The dump's first line names the selected action.
        EXPECT_EQ(cli.options_dump().substr(0, cli.options_dump().find('\n')),
                  std::string("action: ") + r.action)
            << r.args[0];
    }
}

TEST(cli_entry_test, fixed_texts) {
    cli_run cli;
    // -v prints only the banner and ignores the path after it.
    const process_result banner = cli.run({"-v", "src"});
    EXPECT_EQ(banner.status, 0);
    EXPECT_EQ(banner.out, "KORVEX Command Line Interface (CLI) 3.0.16 (build 925efa8)\n");

    // --help wins over --version; the text begins with the binary path as started and ends with a
    // blank line, and -h prints the same.
    const process_result help = cli.run({"--help", "--version"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + KORVEX_BINARY + " [OPTION...]", 0), 0U);
    EXPECT_EQ(help.out.substr(help.out.size() - 2), "\n\n");
    EXPECT_EQ(cli.run({"-h"}).out, help.out);
    for (const char* option :
         {"--proxy-secure-pass", "--score-list-clear AU,AR", "--whitelist-ls [W]",
          "cli_max_file_length", "#cli_proxy_secure_pass", "KORVEX_CLI_TOKEN", "--ssl-verify N",
          "-t N, --threads N", "cve_info"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }

    // The start name is a replacement format: "$&" stands for the matched placeholder.
    cli.options.argv0 = "my$&tool";
    // Inserting "my$&tool" as the replacement puts back the matched placeholder, which the output
    // shows as "$0".
    EXPECT_EQ(cli.run({"--help"}).out.rfind("Usage: my$0tool [OPTION...]", 0), 0U);

    const process_result credits = cli.run({"--credits"});
    EXPECT_EQ(credits.status, 0);
    // The last 7 characters are "[EOF]" and two newlines.
    EXPECT_EQ(credits.out.substr(credits.out.size() - 7), "[EOF]\n\n");
    for (const char* component : {"spdlog", "libcurl", "openssl", "inih", "json (nlohmann)",
                                  "Boost", "Apache License", "Boost Software License"}) {
        EXPECT_NE(credits.out.find(component), std::string::npos) << component;
    }
}

TEST(cli_entry_test, every_failure_has_its_message_and_status_one) {
    cli_run cli;
    const std::string missing_conf = cli.dir.file("none.conf");
    const std::string bad_conf =
        cli.dir.write_file("bad.conf", "[CLI]\ncli_threads = 2\nnot a pair\n");
    struct row {
        std::vector<std::string> args;
        std::string message;
    };
    // Option errors come before any action: "-t" without a value fails even after --help, "-dx"
    // reports only x, "--proxy-p" is not taken as a prefix of a longer option, and a directory as
    // config gives line -1. Host is checked before the --whitelist requirement, as the last row
    // shows.
    const row rows[] = {
        {{}, "Not sure what to do, try --help\n"},
        {{"--limit", "3"}, "Not sure what to do, try --help\n"},
        {{"-x", "--help"}, "invalid option: -x\n"},
        {{"-dx"}, "invalid option: -x\n"},
        {{"--help", "-t"}, "invalid option: -t\n"},
        {{"--nope"}, "invalid option: --nope\n"},
        {{"--proxy-p", "x"}, "invalid option: --proxy-p\n"},
        {{"--help=1"}, "invalid option: --help=1\n"},
        {{"--version", "--host"}, "missing argument for option: --host\n"},
        {{"--config", missing_conf, "-v"}, "config file doesn't exist: " + missing_conf + "\n"},
        {{"--config", bad_conf, "-v"},
         "failed to parse configuration file '" + bad_conf + "', at line: 3\n"},
        {{"--config", cli.dir.path(), "-v"},
         "failed to parse configuration file '" + cli.dir.path() + "', at line: -1\n"},
        {{"--proxy-host", "p", "-v"},
         "invalid_proxy_settings: both host and port must be specified\n"},
        {{"--exclude-from", missing_conf, "-v"}, "exclude file not found: " + missing_conf + "\n"},
        {{"--mirror", "m"}, "no host provided (either in config file or on command line)\n"},
        {{"--host", "h", "--whitelist-add", "r", "--token", "0123456789"},
         "--whitelist-add requires --whitelist\n"},
        {{"--host", "h", "--whitelist-rm", "r", "--token", "0123456789"},
         "--whitelist-rm requires --whitelist\n"},
        {{"--whitelist-add", "r"}, "no host provided (either in config file or on command line)\n"},
    };
    for (const row& r : rows) {
        const process_result result = cli.run(r.args);
        const std::string label = r.args.empty() ? "(none)" : r.args[0];
        // Each failure exits 1 with the exact message on stderr and nothing on stdout.
        EXPECT_EQ(result.status, 1) << label;
        EXPECT_EQ(result.err, r.message) << label;
        EXPECT_EQ(result.out, "") << label;
    }
}

TEST(cli_entry_test, log_lines_start_up_and_end) {
    cli_run cli;
    // Both runs below append to the same log, which is why ten messages are expected.
    EXPECT_EQ(cli.run({"--limit", "3"}).status, 1);
    EXPECT_EQ(cli.log(), "") << "no log without --debug";

    EXPECT_EQ(cli.run({"-d", "--version"}).status, 0);
    EXPECT_EQ(cli.run({"--debug", "--limit", "4"}).status, 1);
    // A prefixed line has the time twice, the second time with milliseconds (the \1 backreference
    // makes both times equal), then a number, a level letter and the message; lines not starting
    // with '|' are continuation lines such as the options dump.
    const std::regex line_format(R"(\|(\d\d:\d\d:\d\d) \1\.\d{3}\|\d+\|[TDIWEC]\| .*)");
    const std::string text = cli.log();
    std::size_t prefixed = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line[0] == '|') {
            ++prefixed;
            EXPECT_TRUE(std::regex_match(line, line_format)) << line;
        }
        pos = end + 1;
    }
    EXPECT_GT(prefixed, 8U);

    const std::vector<std::string> messages = cli.messages();
    const std::vector<std::string> one_run = {
        "Version: 3.0.16, Build: 925efa8",
        "Command Line: " + std::string(KORVEX_BINARY) + " -d --version ",
        "Options:",
        "no config read",
        "END",
    };
    // Five messages per run; the second run's command line is index 6, and each command line ends
    // with a space.
    ASSERT_EQ(messages.size(), 10U) << text;
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 5), one_run);
    EXPECT_EQ(messages[6], "Command Line: " + std::string(KORVEX_BINARY) + " --debug --limit 4 ");
    // The NONE run also ends with "END".
    EXPECT_EQ(messages[9], "END") << "NONE returns through the entry";
    EXPECT_NE(cli.options_dump().find("\nlimit: 4\n"), std::string::npos);
    // With no config file the "config:" line is empty and comes straight before "limit" in the
    // dump.
    EXPECT_NE(cli.options_dump().find("\nconfig: \nlimit"), std::string::npos);
}

TEST(cli_entry_test, immediate_exits_leave_no_end_but_action_errors_do) {
    struct row {
        const char* label;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> environment;
        std::string message;
    };
    // Each row is rejected while the options are checked, before any action runs; an empty
    // KORVEX_CLI_TOKEN or KORVEX_CLI_HOST overrides the valid command-line value.
    const row rows[] = {
        {"no host",
         {"--cpe", "c"},
         {},
         "no host provided (either in config file or on command line)\n"},
        {"no token",
         {"--cpe", "c", "--host", "h"},
         {},
         "no token provided (either in config file or on command line)\n"},
        {"bad token", {"--cpe", "c", "--host", "h", "--token", "short"}, {}, "invalid token\n"},
        {"empty token variable",
         {"--cpe", "c", "--host", "h", "--token", "0123456789"},
         {{"KORVEX_CLI_TOKEN", ""}},
         "invalid token\n"},
        {"empty host variable",
         {"--cpe", "c", "--host", "h", "--token", "0123456789"},
         {{"KORVEX_CLI_HOST", ""}},
         "no host provided (either in config file or on command line)\n"},
        {"whitelist",
         {"--whitelist-rm", "r", "--host", "h", "--token", "0123456789"},
         {},
         "--whitelist-rm requires --whitelist\n"},
    };
    for (const row& r : rows) {
        cli_run cli;
        cli.options.environment = r.environment;
        std::vector<std::string> args = r.args;
        args.push_back("--debug");
        const process_result result = cli.run(args);
        EXPECT_EQ(result.status, 1) << r.label;
        EXPECT_EQ(result.err, r.message) << r.label;
        const std::vector<std::string> messages = cli.messages();
        ASSERT_FALSE(messages.empty()) << r.label;
        EXPECT_EQ(messages.front(), "Version: 3.0.16, Build: 925efa8") << r.label;
        // These exits skip the closing "END" message.
        EXPECT_NE(messages.back(), "END") << r.label;
    }

    // A failure inside an action goes through the top-level handler: message, error line, "END".
    cli_run cli;
    // The options pass every check, so the failure happens inside the mirror action, here with no
    // retries.
    const process_result failed = cli.run({"--debug", "--mirror", "m", "--host", "127.0.0.1:1",
                                           "--token", "0123456789", "--retry", "0"});
    EXPECT_EQ(failed.status, 1);
    ASSERT_FALSE(failed.err.empty());
    // stderr without its final newline must appear in the log as an error-level line.
    const std::string what = failed.err.substr(0, failed.err.size() - 1);
    EXPECT_NE(cli.log().find("|E| " + what + "\n"), std::string::npos) << cli.log();
    EXPECT_EQ(cli.messages().back(), "END");
}

}  // namespace
}  // namespace korvex::test
