// The configuration file, the environment and the command line combined, seen through the
// options dump of the diagnostic log.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include "e2e/cli_run.h"

namespace korvex::test {
namespace {

// Runs with --debug and no action; returns the options dump, or the error text when the run
// failed for another reason than "no action".
std::string dump(cli_run& cli, std::vector<std::string> args) {
    // --debug makes the run write the diagnostic log that options_dump() reads; with no action the
    // run should end with the "Not sure what to do" text, so any other stderr, empty included,
    // means the options failed to load.
    args.push_back("--debug");
    const process_result result = cli.run(args);
    // The result then starts with "ERROR ", which the proxy rows compare against in full.
    if (result.err != "Not sure what to do, try --help\n") return "ERROR " + result.err;
    return cli.options_dump();
}

bool has_line(const std::string& text, const std::string& line) {
    // Newlines on both sides make only whole lines match, so "host: x" does not match "host: x,
    // y"; a line at the very end of text matches only when text ends in '\n'.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(cli_config_test, file_values_quotes_comments_and_repeats) {
    cli_run cli;
    // Lines starting with ';' or '#' are comments; "[Cli]" and "CLI_SNIPPET_MARKER" are read
    // despite their case, quotes are removed, repeated host keys add up, and "[other]" is not
    // read: retry shows 3, not 9.
    const std::string conf = cli.dir.write_file("my.conf",
                                                "; comment\n"
                                                "# comment\n"
                                                "cli_match_limit = 77\n"
                                                "[Cli]\n"
                                                "CLI_SNIPPET_MARKER = \"-->\"\n"
                                                "cli_server_host = a b,c\n"
                                                "cli_server_host = d,\n"
                                                "cli_token = \"\"\n"
                                                "cli_sensitivity = 010\n"
                                                "cli_match_limit = 0x10 ; inline comment\n"
                                                "cli_strip_tags = html, .xml\n"
                                                "cli_pretty_json = YES\n"
                                                "cli_follow_symlinks = \"true\"\n"
                                                "cli_skip_binaries = on\n"
                                                "cli_ffm_only = 1\n"
                                                "cli_hide_nomatch = true\n"
                                                "cli_max_file_length = 4294967297\n"
                                                "cli_threads = 3\n"
                                                "[other]\n"
                                                "cli_retry = 9\n");
    const std::string text = dump(cli, {"--config", conf});
    // Worked values: "a b,c" and "d," split on spaces and commas into four hosts, dropping the
    // empty entry; 010 is octal 8 and 0x10 hex 16 after its inline comment; "html" gains a leading
    // dot; a quoted "true" is not taken as true; 4294967297 is 2^32+1 and shows as 1; an empty
    // quoted token is not set.
    const std::vector<std::string> lines = {"config: " + conf,
                                            "config path: " + conf,
                                            "host: a, b, c, d",
                                            "token: (not set)",
                                            "marker: -->",
                                            "sensitivity: 8",
                                            "limit: 16",
                                            "strip-tags: .html, .xml",
                                            "pretty: true",
                                            "symlinks: false",
                                            "skip-binaries: true",
                                            "full-file-only: true",
                                            "max-file-length: 1",
                                            "threads: 3",
                                            "retry: 3"};
    for (const std::string& line : lines) {
        EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
    }
    // Only --hide-nomatch itself writes its line.
    EXPECT_EQ(text.find("hide-nomatch"), std::string::npos);
    // The fourth message names the file read; without one it says "no config read".
    EXPECT_EQ(cli.messages()[3], "config read: " + conf);

    // The command line wins over the file, and reads numbers in decimal.
    const std::string cli_text =
        dump(cli, {"--config", conf, "--sensitivity", "010", "--marker", "##", "--host", "x",
                   "--threads", "5", "--hide-nomatch"});
    for (const char* line :
         {"sensitivity: 10", "marker: ##", "host: x", "threads: 5", "hide-nomatch: true"}) {
        EXPECT_TRUE(has_line(cli_text, line)) << line << "\n" << cli_text;
    }
}

// The automatic count is whatever the default run prints, only required not to be 0. A file with 0
// or -1, "-t 0" overriding a file's 3, and "--threads 0" must all print that same line, while
// "--threads -1" on the command line wraps to 2^64-1.
TEST(cli_config_test, thread_count_zero_or_unset_is_automatic) {
    cli_run cli;
    const std::string automatic = dump(cli, {});
    const auto start = automatic.find("threads: ");
    ASSERT_NE(start, std::string::npos);
    // The whole "threads: N" line, up to its newline.
    const std::string line = automatic.substr(start, automatic.find('\n', start) - start);
    EXPECT_NE(line, "threads: 0");
    const std::string zero = cli.dir.write_file("zero.conf", "[CLI]\ncli_threads = 0\n");
    const std::string unset = cli.dir.write_file("unset.conf", "[CLI]\ncli_threads = -1\n");
    const std::string three = cli.dir.write_file("three.conf", "[CLI]\ncli_threads = 3\n");
    EXPECT_TRUE(has_line(dump(cli, {"--config", zero}), line));
    EXPECT_TRUE(has_line(dump(cli, {"--config", unset}), line));
    EXPECT_TRUE(has_line(dump(cli, {"--config", three, "-t", "0"}), line));
    EXPECT_TRUE(has_line(dump(cli, {"--threads", "0"}), line));
    EXPECT_TRUE(has_line(dump(cli, {"--threads", "-1"}), "threads: 18446744073709551615"));
}

// Host precedence: environment over command line over file; an empty KORVEX_CLI_HOST still wins
// and prints "host: " with nothing after it.
TEST(cli_config_test, environment_beats_command_line_for_host_and_token) {
    cli_run cli;
    const std::string conf =
        cli.dir.write_file("c.conf", "[CLI]\ncli_server_host = filehost\ncli_token = FILE123456\n");
    cli.options.environment = {{"KORVEX_CLI_HOST", "e1,e2"}, {"KORVEX_CLI_TOKEN", "ENV1234567"}};
    EXPECT_TRUE(has_line(dump(cli, {"--config", conf, "--host", "clihost"}), "host: e1, e2"));
    cli.options.environment = {{"KORVEX_CLI_HOST", ""}};
    EXPECT_TRUE(has_line(dump(cli, {"--config", conf, "--host", "clihost"}), "host: "));
    cli.options.environment = {};
    EXPECT_TRUE(has_line(dump(cli, {"--config", conf, "--host", "clihost"}), "host: clihost"));
    EXPECT_TRUE(has_line(dump(cli, {"--config", conf}), "host: filehost"));

    // Which token won shows only in the check: the file's is valid, the others are not.
    const std::vector<std::string> action = {"--config", conf, "--cpe", "c", "--token", "bad"};
    EXPECT_EQ(cli.run(action).err, "invalid token\n");
    // An empty KORVEX_CLI_TOKEN also replaces the file's token and is rejected as invalid, not
    // treated as missing.
    cli.options.environment = {{"KORVEX_CLI_TOKEN", ""}};
    EXPECT_EQ(cli.run({"--config", conf, "--cpe", "c"}).err, "invalid token\n");
    // An empty KORVEX_CLI_HOST overrides the file's host and counts as no host.
    cli.options.environment = {{"KORVEX_CLI_HOST", ""}};
    EXPECT_EQ(cli.run({"--config", conf, "--cpe", "c"}).err,
              "no host provided (either in config file or on command line)\n");
    const std::string token_only = cli.dir.write_file("t.conf", "[CLI]\ncli_token = 0123456789\n");
    cli.options.environment = {};
    EXPECT_EQ(cli.run({"--config", token_only, "--cpe", "c"}).err,
              "no host provided (either in config file or on command line)\n");
    // An empty token in the file counts as not given, so the message is "no token provided",
    // unlike the empty variable above.
    const std::string empty_token = cli.dir.write_file("e.conf", "[CLI]\ncli_token =\n");
    EXPECT_EQ(cli.run({"--config", empty_token, "--host", "h", "--cpe", "c"}).err,
              "no token provided (either in config file or on command line)\n");
}

// Proxy host and port must come together, as must user and password; each half may come from the
// file or the command line, and each pair is checked on its own.
TEST(cli_config_test, proxy_combinations) {
    cli_run cli;
    const std::string port_file = cli.dir.write_file("port.conf", "[CLI]\ncli_proxy_port = 3128\n");
    const std::string full_file = cli.dir.write_file(
        "full.conf",
        "[CLI]\ncli_proxy_host = \"http://fp\"\ncli_proxy_port = 8080\ncli_proxy_user = fu\n"
        "cli_proxy_pass = fpass\n");
    const std::string empty_file = cli.dir.write_file(
        "empty.conf", "[CLI]\ncli_proxy_host =\ncli_proxy_port = \"\"\ncli_proxy_user =\n");
    const std::string secure33 = cli.dir.write_file(
        "s33.conf", "[CLI]\ncli_proxy_secure_pass = " + std::string(33, 'a') + "\n");
    // Exact stderr texts; dump() puts "ERROR " before them.
    const std::string host_port = "invalid_proxy_settings: both host and port must be specified\n";
    const std::string user_pass = "invalid_proxy_settings: both user and pass must be specified\n";
    const std::string size = "invalid_proxy_settings: invalid size for secure proxy password\n";
    struct row {
        const char* label;
        std::vector<std::string> args;
        std::string expected;  // a dump line, or "ERROR " and the message
    };
    // Notable rows: a file's port joins a command-line host, which replaces the file's host; empty
    // keys in a file count as missing, so "marker: ==>" only shows that the run got through; an
    // empty --proxy-host counts as given; a file's 33-character secure password is not checked
    // once --proxy-pass is given, but a command-line secure password of 3 or 35 characters fails
    // even beside --proxy-pass.
    const row rows[] = {
        {"host only", {"--proxy-host", "p"}, "ERROR " + host_port},
        {"port only", {"--proxy-port", "1"}, "ERROR " + host_port},
        {"host and port", {"--proxy-host", "p", "--proxy-port", "1"}, "proxy-url: p:1"},
        {"port from file",
         {"--config", port_file, "--proxy-host", "https://p"},
         "proxy-url: https://p:3128"},
        {"all from file", {"--config", full_file}, "proxy-url: http://fp:8080"},
        {"command line wins", {"--config", full_file, "--proxy-host", "c"}, "proxy-url: c:8080"},
        {"empty keys are missing", {"--config", empty_file}, "marker: ==>"},
        {"empty host given", {"--proxy-host", "", "--proxy-port", "1"}, "proxy-url: :1"},
        {"user only", {"--proxy-user", "u"}, "ERROR " + user_pass},
        {"pass only", {"--proxy-pass", "p"}, "ERROR " + user_pass},
        {"user and pass", {"--proxy-user", "u", "--proxy-pass", "p"}, "proxy-auth: enabled"},
        {"pass from file", {"--config", full_file, "--proxy-user", "u"}, "proxy-auth: enabled"},
        {"plain pass beats file's secure",
         {"--config", secure33, "--proxy-user", "u", "--proxy-pass", "p"},
         "proxy-auth: enabled"},
        {"file's secure size", {"--config", secure33, "--proxy-user", "u"}, "ERROR " + size},
        {"secure size", {"--proxy-user", "u", "--proxy-secure-pass", "abc"}, "ERROR " + size},
        {"secure size before plain",
         {"--proxy-user", "u", "--proxy-pass", "p", "--proxy-secure-pass", std::string(35, 'a')},
         "ERROR " + size},
    };
    for (const row& r : rows) {
        const std::string text = dump(cli, r.args);
        // Error rows compare the whole result, the others one dump line.
        if (r.expected.rfind("ERROR ", 0) == 0) {
            EXPECT_EQ(text, r.expected) << r.label;
        } else {
            EXPECT_TRUE(has_line(text, r.expected)) << r.label << "\n" << text;
        }
    }
    // Empty keys leave no proxy line of any kind in the dump.
    const std::string no_proxy = dump(cli, {"--config", empty_file});
    EXPECT_EQ(no_proxy.find("proxy-"), std::string::npos) << no_proxy;
}

TEST(cli_config_test, encrypted_password_round_trip_stays_out_of_the_log) {
    cli_run cli;
    // secure_password() gives the encrypted form of the password; valid forms are 2 more than a
    // multiple of 32 in length, which the 33-, 3- and 35-character values above are not.
    const std::string secure = cli.secure_password("Pa55word");
    ASSERT_FALSE(secure.empty());
    EXPECT_EQ(secure.size() % 32, 2U);
    const std::string conf = cli.dir.write_file("s.conf",
                                                "[CLI]\ncli_proxy_user = u\n"
                                                "cli_proxy_secure_pass = " +
                                                    secure + "\n");
    // The encrypted password is accepted both from the file and on the command line, with a user
    // from either place.
    EXPECT_TRUE(has_line(dump(cli, {"--config", conf}), "proxy-auth: enabled"));
    EXPECT_TRUE(has_line(dump(cli, {"--proxy-user", "u", "--proxy-secure-pass", secure}),
                         "proxy-auth: enabled"));
    // Neither the encrypted form nor the plain password may appear anywhere in the log of these
    // runs.
    EXPECT_EQ(cli.log().find(secure), std::string::npos);
    EXPECT_EQ(cli.log().find("Pa55word"), std::string::npos);
}

TEST(cli_config_test, no_secret_reaches_the_log) {
    cli_run cli;
    cli.options.environment = {{"KORVEX_CLI_TOKEN", "EnvTok0001"}};
    // Secrets come from the environment, --token, the "--proxy-pass=value" form and --passw; the
    // first ASSERT shows the token line was written, hidden, before the search for each secret.
    dump(cli, {"--token", "CliTok0001", "--proxy-host", "p", "--proxy-port", "1", "--proxy-user",
               "u", "--proxy-pass=PlainSecret", "--passw", "PwSecret", "--host", "h"});
    const std::string log = cli.log();
    ASSERT_NE(log.find("token: (hidden)"), std::string::npos);
    for (const char* secret : {"EnvTok0001", "CliTok0001", "PlainSecret", "PwSecret"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST(cli_config_test, search_order) {
    cli_run cli;
    // A copy of the executable has its own directory, which comes before the current one.
    const std::string bin_dir = cli.dir.path() + "/bin";
    // A copy of the binary is run so its own directory holds a different korvex.conf than the
    // working directory.
    boost::filesystem::create_directories(bin_dir);
    boost::filesystem::copy_file(KORVEX_BINARY, bin_dir + "/korvex");
    const std::string copy = bin_dir + "/korvex";
    const std::string next_to_exe =
        cli.dir.write_file("bin/korvex.conf", "[CLI]\ncli_match_limit = 2\n");
    cli.dir.write_file("korvex.conf", "[CLI]\ncli_match_limit = 3\n");

    auto run_copy = [&]() {
        run_process(copy, {"--debug"}, cli.options);
        return cli.options_dump();
    };
    // The original binary finds the working directory's file, reported by the relative name
    // "korvex.conf".
    EXPECT_TRUE(has_line(dump(cli, {}), "config: korvex.conf")) << "the current directory";
    EXPECT_TRUE(has_line(run_copy(), "config: " + next_to_exe));
    // options_dump() reads the last run, the copy's, whose limit comes from bin/korvex.conf.
    EXPECT_TRUE(has_line(cli.options_dump(), "limit: 2"));

    const std::string bad = cli.dir.write_file("bin2/korvex.conf", "[CLI\n");
    boost::filesystem::copy_file(KORVEX_BINARY, cli.dir.path() + "/bin2/korvex");
    const process_result broken = run_process(cli.dir.path() + "/bin2/korvex", {"-v"}, cli.options);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "failed to parse configuration file '" + bad + "', at line: 1\n");

    // /etc/korvex.conf beats both. The machine's /etc is never touched: the run sees the file
    // through an overlay in a mount namespace of its own, so parallel tests cannot pick it up.
    const std::string upper = cli.dir.path() + "/etc-upper";
    const std::string work = cli.dir.path() + "/etc-work";
    boost::filesystem::create_directories(upper);
    boost::filesystem::create_directories(work);
    cli.dir.write_file("etc-upper/korvex.conf", "[CLI]\ncli_snippet_marker = etc-marker\n");
    // In "sh -c", "$0" is the first argument after the script, here the copied binary; exec lets
    // its stderr and status become those of the whole run.
    const std::string script = "mount -t overlay overlay -o lowerdir=/etc,upperdir=" + upper +
                               ",workdir=" + work + " /etc && exec \"$0\" --debug";
    // --propagation private keeps the overlay mount inside the new namespace.
    const process_result in_namespace = run_process(
        "unshare", {"--mount", "--propagation", "private", "sh", "-c", script, copy}, cli.options);
    // A normal run ends with status 1 and the "Not sure" message, so the skip applies only when
    // the error text names unshare or mount; any other outcome fails on the checks below.
    if (in_namespace.status != 1 || !in_namespace.err.empty()) {
        // Not a test failure of ours: the machine cannot give a test its own mount namespace.
        if (in_namespace.err.find("unshare") != std::string::npos ||
            in_namespace.err.find("mount") != std::string::npos) {
            GTEST_SKIP() << "no private mount namespace here: " << in_namespace.err;
        }
    }
    EXPECT_EQ(in_namespace.err, "Not sure what to do, try --help\n");
    const std::string from_etc = cli.options_dump();
    // /etc/korvex.conf wins over both bin/korvex.conf beside the copy and korvex.conf in the
    // working directory.
    EXPECT_TRUE(has_line(from_etc, "config: /etc/korvex.conf")) << from_etc;
    EXPECT_TRUE(has_line(from_etc, "marker: etc-marker"));
}

}  // namespace
}  // namespace korvex::test
