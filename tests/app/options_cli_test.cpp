// Command-line parsing into the settings record, seen directly on its fields.
#include "app/options_cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace korvex {
namespace {

// Owns the argument words for the lifetime of the parsed settings. An explicit empty configuration
// file and an environment without the server variables keep this machine's setup out of results.
class parsed {
  public:
    explicit parsed(const std::vector<std::string>& args) {
        words_ = {"korvex", "--config=" + config_.write_file("empty.conf", "")};
        words_.insert(words_.end(), args.begin(), args.end());
        for (auto& word : words_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
        ::unsetenv("KORVEX_CLI_HOST");
        ::unsetenv("KORVEX_CLI_TOKEN");
        settings_ =
            std::make_unique<options_cli>(static_cast<int>(words_.size()), pointers_.data());
        settings_->parse();
    }
    options_cli* operator->() const { return settings_.get(); }

  private:
    test::temp_dir config_;
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
    std::unique_ptr<options_cli> settings_;
};

TEST(options_cli_test, threads_keep_their_sign_and_zero_means_automatic) {
    EXPECT_EQ(parsed({"--threads", "-1"})->scanning.threads,
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parsed({"-t", "3"})->scanning.threads, 3U);
    EXPECT_EQ(parsed({"-t3"})->scanning.threads, 3U);
    const std::uint64_t automatic = parsed({})->scanning.threads;
    EXPECT_GE(automatic, 1U);
    EXPECT_LE(automatic, 8U);
    EXPECT_EQ(parsed({"--threads", "0"})->scanning.threads, automatic);
    EXPECT_EQ(parsed({"--threads", "none"})->scanning.threads, automatic);
}

TEST(options_cli_test, ssl_verify_is_off_only_for_zero) {
    EXPECT_TRUE(parsed({})->connection.ssl_verify);
    EXPECT_FALSE(parsed({"--ssl-verify", "0"})->connection.ssl_verify);
    EXPECT_FALSE(parsed({"--ssl-verify", "off"})->connection.ssl_verify);
    EXPECT_TRUE(parsed({"--ssl-verify", "2"})->connection.ssl_verify);
}

TEST(options_cli_test, whitelist_ls_takes_an_optional_argument) {
    struct row {
        const char* label;
        std::vector<std::string> args;
        std::string whitelist;
        std::vector<std::string> targets;
    };
    const row rows[] = {
        {"alone", {"--whitelist-ls"}, "", {}},
        {"next word", {"--whitelist-ls", "wl1", "src"}, "wl1", {"src"}},
        {"joined", {"--whitelist-ls=wl2"}, "wl2", {}},
        {"next word is an option", {"--whitelist-ls", "--host", "h"}, "", {}},
        {"after a target", {"src", "--whitelist-ls", "wl3"}, "wl3", {"src"}},
    };
    for (const row& r : rows) {
        parsed p(r.args);
        ASSERT_TRUE(p->cmd_whitelist_ls) << r.label;
        EXPECT_EQ(*p->cmd_whitelist_ls, r.whitelist) << r.label;
        std::vector<std::string> targets;
        for (const auto& t : p->targets) targets.push_back(t.string());
        EXPECT_EQ(targets, r.targets) << r.label;
        EXPECT_EQ(p->action(), cli_action::WHITELIST_LS) << r.label;
    }
}

TEST(options_cli_test, flags_aliases_and_targets) {
    parsed p({"a.c", "--local", "--follow-symlinks", "-d", "-s", "--hel", "--", "--b"});
    EXPECT_TRUE(p->local_mode());
    EXPECT_TRUE(p->scanning.fingerprinting.follow_symlinks);
    EXPECT_TRUE(p->debug());
    EXPECT_TRUE(p->cmd_security.value_or(false));
    EXPECT_TRUE(p->cmd_help.value_or(false));
    ASSERT_EQ(p->targets.size(), 2U);
    EXPECT_EQ(p->targets[0].string(), "a.c");
    EXPECT_EQ(p->targets[1].string(), "--b");
    EXPECT_EQ(p->positional_count, 2);
    EXPECT_EQ(parsed({"--stdout", "--symlinks"})->positional_count, -1);
}

TEST(options_cli_test, exclusions_accumulate_in_order) {
    test::temp_dir dir;
    const std::string list = dir.write_file("ex.txt", "# comment\n\n\\.zip$\r\n #x\nlast");
    parsed p({"--exclude-dir", ".git", "--exclude-from", list, "--exclude-dir", "build/",
              "--exclude-pattern", "^tmp"});
    EXPECT_EQ(p->scanning.excludes.dirs, (std::vector<std::string>{".git/", "build/"}));
    std::vector<std::string> patterns;
    for (const auto& pattern : p->scanning.excludes.patterns) patterns.push_back(pattern.text);
    EXPECT_EQ(patterns, (std::vector<std::string>{"\\.zip$\r", " #x", "last", "^tmp"}));
}

TEST(options_cli_test, bad_exclusions_fail_with_clear_messages) {
    test::temp_dir dir;
    struct row {
        const char* label;
        std::vector<std::string> args;
        std::string message;
    };
    const row rows[] = {
        {"missing file",
         {"--exclude-from", dir.file("none")},
         "exclude file not found: " + dir.file("none")},
        {"directory as file",
         {"--exclude-from", dir.path()},
         "filesytem exception: cannot read exclude file '" + dir.path() + "': Is a directory"},
        {"empty directory text",
         {"--exclude-dir", ""},
         "--exclude-dir needs a directory name, not an empty text"},
    };
    for (const row& r : rows) {
        try {
            parsed p(r.args);
            ADD_FAILURE() << r.label << ": no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), r.message) << r.label;
        }
    }
    EXPECT_THROW(parsed({"--exclude-pattern", "(unclosed"}), std::regex_error);
}

}  // namespace
}  // namespace korvex
