// The joined command line with secrets hidden, and the options dump.
#include "app/logging.h"

#include "app/option_table.h"
#include "app/options_cli.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace korvex {
namespace {

std::string joined(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    return command_line_for_log(static_cast<int>(argv.size()), argv.data());
}

TEST(logging_test, command_line_hides_every_secret_form) {
    struct row {
        const char* label;
        std::vector<std::string> words;
        std::string text;
    };
    const row rows[] = {
        {"plain words", {"korvex", "--debug", "src"}, "korvex --debug src "},
        {"next word", {"k", "--token", "SECRET", "x"}, "k --token (hidden) x "},
        {"proxy pass", {"k", "--proxy-pass", "pw"}, "k --proxy-pass (hidden) "},
        {"secure pass", {"k", "--proxy-secure-pass", "ab12"}, "k --proxy-secure-pass (hidden) "},
        {"password", {"k", "--password", "pw"}, "k --password (hidden) "},
        {"joined", {"k", "--token=SECRET"}, "k --token=(hidden) "},
        {"abbreviated", {"k", "--tok", "SECRET"}, "k --tok (hidden) "},
        {"abbreviated joined", {"k", "--passw=pw"}, "k --passw=(hidden) "},
        {"abbreviated secure", {"k", "--proxy-s", "x"}, "k --proxy-s (hidden) "},
        {"not a secret", {"k", "--proxy-user", "bob"}, "k --proxy-user bob "},
        {"secret as last word", {"k", "--token"}, "k --token "},
    };
    for (const row& r : rows) EXPECT_EQ(joined(r.words), r.text) << r.label;
}

// Every secret row of the table, in every spelling the scanner accepts: the value on the next word
// or after "=", under the full name or any abbreviation that does not name another option exactly.
TEST(logging_test, every_secret_option_is_hidden_in_every_spelling) {
    const std::string value = "S3cr3tV4lue";
    std::set<std::string> exact_names;
    for (const option_row& row : option_rows()) exact_names.insert(row.long_name);
    std::size_t secrets = 0;
    for (const option_row& row : option_rows()) {
        if (row.in_log != log_form::hidden) continue;
        ++secrets;
        const std::string name = row.long_name;
        for (std::size_t length = 1; length <= name.size(); ++length) {
            const std::string spelling = "--" + name.substr(0, length);
            if (length < name.size() && exact_names.count(name.substr(0, length)) != 0) continue;
            EXPECT_EQ(joined({"k", spelling, value, "src"}), "k " + spelling + " (hidden) src ")
                << spelling;
            EXPECT_EQ(joined({"k", spelling + "=" + value}), "k " + spelling + "=(hidden) ")
                << spelling;
        }
    }
    // token, proxy-pass, proxy-secure-pass and password at least.
    EXPECT_GE(secrets, 4u);
}

TEST(logging_test, options_summary_writes_optional_lines_only_when_set) {
    options_cli bare(0, nullptr);
    const std::string plain = options_summary(bare);
    EXPECT_EQ(plain,
              "action: NONE\nhost: \ntoken: (not set)\nthreads: 1\nconfig: \nlimit: 10\n"
              "sensitivity: 6\nfull-file-only: false\nmax-file-length: 524288\npretty: false\n"
              "symlinks: false\nretry: 3\nskip-binaries: false\nmarker: ==>\n");

    options_cli s(0, nullptr);
    s.connection.hosts = {"a", "b:1"};
    s.connection.token = "0123456789";
    s.scanning.threads = 4;
    s.scanning.strip_tags = {".html", ".xml"};
    s.cmd_hide_nomatch = true;
    s.connection.proxy_url = "http://p:3128";
    s.connection.proxy_credentials = "u:SECRET";
    s.cmd_fields = "mid,url";
    s.scanning.fingerprinting.max_file_length = -1;
    s.cmd_score_list_ls = true;
    s.scanning.excludes.patterns.push_back({"\\.zip$", std::regex("x")});
    s.scanning.excludes.dirs.push_back(".git/");
    const std::string full = options_summary(s);
    EXPECT_EQ(full,
              "action: ?\nhost: a, b:1\ntoken: (hidden)\nthreads: 4\nconfig: \n"
              "strip-tags: .html, .xml\nhide-nomatch: true\nproxy-url: http://p:3128\n"
              "proxy-auth: enabled\nlimit: 10\nsensitivity: 6\nfields: mid,url\n"
              "full-file-only: false\nmax-file-length: 18446744073709551615\npretty: false\n"
              "symlinks: false\nretry: 3\nskip-binaries: false\nmarker: ==>\nexclude:\n"
              "  directory: .git/\n  pattern: \\.zip$\n");
    EXPECT_EQ(full.find("SECRET"), std::string::npos);
    EXPECT_EQ(full.find("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace korvex
