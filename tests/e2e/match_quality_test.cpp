// Whether answers can be trusted, with the built client and server on real trees: every file of
// an indexed tree, of every size, answers full; edited excerpts of indexed headers among other
// code answer partial with the right file and lines; a tree that copies nothing makes no
// partial match.
#include "server/server_process.h"
#include "support/run_process.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace korvex::test {
namespace {

using nlohmann::json;

constexpr const char* token = "Qual1tyT0k";

// Runs the server binary with the given arguments and waits for its result.
process_result server_command(const std::vector<std::string>& args) {
    return run_process(KORVEX_SERVER_BINARY, args);
}

// Reads the whole file as bytes into one string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// getline strips only the \n, so the lines of a CRLF text keep their \r; a last line without \n is
// still returned.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts regular files only; because symlink_status is used, a symbolic link to a file is not
// counted.
std::size_t count_files(const std::string& root) {
    std::size_t count = 0;
    for (boost::filesystem::recursive_directory_iterator it(root), end; it != end; ++it) {
        count += boost::filesystem::is_regular_file(it->symlink_status()) ? 1 : 0;
    }
    return count;
}

// An index of the given components (name and directory) served on loopback.
class served_index {
  public:
    // Each component is indexed under its own artifact name, then the token is added; only after
    // that is serve started on the database.
    explicit served_index(const std::vector<std::pair<std::string, std::string>>& components) {
        for (const auto& [name, directory] : components) {
            const auto added = server_command(
                {"add", "--db", db(), "--artifact", name, "--author", "tests", "--version", "1",
                 "--license", "MIT", "--url", "https://example.org/" + name, "--quiet", directory});
            EXPECT_EQ(added.status, 0) << added.out << added.err;
        }
        EXPECT_EQ(server_command({"token", "add", "--db", db(), token}).status, 0);
        server_ = std::make_unique<server_process>(
            KORVEX_SERVER_BINARY,
            std::vector<std::string>{"serve", "--db", db(), "--listen", "127.0.0.1:0", "--quiet"},
            dir_.file("server.log"));
    }

    // Every answer object of a scan of `target`, by the file it names.
    std::map<std::string, std::vector<json>> scan(const std::string& target) {
        // Whole include trees are scanned, hence the five-minute limit.
        process_options options;
        options.timeout = std::chrono::minutes(5);
        // --fields limits each answer to match, file and lines. The client adds filename, which
        // groups the answers; a file can yield several objects, and the tests take the first as
        // the best.
        const auto result = run_process(
            KORVEX_BINARY,
            {"--host", server_->url(), "--token", token, "--fields", "match,file,lines", target},
            options);
        EXPECT_EQ(result.status, 0) << result.err;
        std::map<std::string, std::vector<json>> answers;
        for (const std::string& line : split_lines(result.out)) {
            json object = json::parse(line);
            answers[object["filename"]].push_back(std::move(object));
        }
        return answers;
    }

    const temp_dir& dir() const { return dir_; }

  private:
    std::string db() const { return dir_.file("index.db"); }

    temp_dir dir_;
    std::unique_ptr<server_process> server_;
};

// Each tree is scanned against an index that contains it, so every file must answer, and its first
// answer must be full.
TEST(match_quality_test, every_file_of_a_real_tree_answers_full_against_its_own_index) {
    // The standard library headers (783 files, up to 215 KB), and large single headers: JSON
    // (190 KB), nl80211 (330 KB) and SQLite (600 KB, above the client's --max-file, so only
    // its digest is sent).
    temp_dir large;
    // The large headers are copied by file name into one temporary tree, indexed as "large".
    for (const char* path : {"/usr/include/nlohmann/json.hpp", "/usr/include/linux/nl80211.h",
                             "/usr/include/sqlite3.h"}) {
        large.write_file(boost::filesystem::path(path).filename().string(), read_text(path));
    }
    const std::string standard = "/usr/include/c++/12";
    served_index index({{"standard", standard}, {"large", large.path()}});
    for (const std::string& tree : {standard, large.path()}) {
        const auto answers = index.scan(tree);
        // One group of answers per regular file shows that no file went unanswered.
        EXPECT_EQ(answers.size(), count_files(tree)) << tree;
        std::size_t full = 0;
        for (const auto& [file, objects] : answers) {
            const bool found = objects.front()["match"] == "full";
            full += found ? 1 : 0;
            EXPECT_TRUE(found) << file << ": " << objects.front().dump();
        }
        EXPECT_EQ(full, answers.size()) << tree;
    }
}

// The nlohmann, fmt and spdlog headers, indexed once for the tests below.
class library_index_test : public ::testing::Test {
  protected:
    // Built once and shared by every test in the suite through a raw pointer, which
    // TearDownTestSuite deletes.
    static void SetUpTestSuite() {
        index = new served_index({{"nlohmann", "/usr/include/nlohmann"},
                                  {"fmt", "/usr/include/fmt"},
                                  {"spdlog", "/usr/include/spdlog"}});
    }
    static void TearDownTestSuite() {
        delete index;
        index = nullptr;
    }
    static served_index* index;
};

served_index* library_index_test::index = nullptr;

// Every four leading spaces become a tab and any remainder is dropped; for example, 10 spaces
// become 2 tabs. Lines that are all spaces are left as they were.
std::vector<std::string> reindented(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        const std::size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos) line = std::string(text / 4, '\t') + line.substr(text);
    }
    return lines;
}

// Everything from the first // on a line onward, including a // inside a string literal, is
// replaced by the same comment.
std::vector<std::string> comments_changed(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        const std::size_t comment = line.find("//");
        if (comment != std::string::npos) line = line.substr(0, comment) + "// see the notes";
    }
    return lines;
}

// The first identifier of eight or more characters, renamed wherever it occurs.
std::vector<std::string> one_renamed(std::vector<std::string> lines) {
    // The search runs over the joined excerpt, so the identifier chosen is the first in text
    // order; \b restricts the renaming to whole words.
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n";
    std::smatch found;
    // An excerpt without such an identifier is returned unchanged.
    if (!std::regex_search(joined, found, std::regex("[A-Za-z_][A-Za-z0-9_]{7,}"))) return lines;
    const std::regex word("\\b" + found.str() + "\\b");
    for (std::string& line : lines) line = std::regex_replace(line, word, "renamed_one");
    return lines;
}

TEST_F(library_index_test, edited_excerpts_among_other_code_name_the_right_file_and_lines) {
    using edit = std::vector<std::string> (*)(std::vector<std::string>);
    const struct {
        const char* label;
        const char* root;
        const char* file;
        edit change;
        const char* line_end;
    } cases[] = {
        {"verbatim", "/usr/include/nlohmann", "detail/input/lexer.hpp", nullptr, "\n"},
        {"reindented", "/usr/include/fmt", "format.h", reindented, "\n"},
        {"CRLF", "/usr/include/spdlog", "pattern_formatter-inl.h", nullptr, "\r\n"},
        {"comments changed", "/usr/include/nlohmann", "detail/output/serializer.hpp",
         comments_changed, "\n"},
        {"one identifier renamed", "/usr/include/fmt", "chrono.h", one_renamed, "\n"},
    };
    const auto before = split_lines(read_text("/usr/include/c++/12/bits/stl_vector.h"));
    temp_dir project;
    std::map<std::string, std::pair<std::size_t, std::size_t>> expected;  // first, last line
    for (const auto& c : cases) {
        const auto lines = split_lines(read_text(std::string(c.root) + "/" + c.file));
        const std::size_t first = lines.size() / 2;  // 0-based: line first + 1
        std::vector<std::string> excerpt(lines.begin() + first, lines.begin() + first + 30);
        if (c.change) excerpt = c.change(excerpt);
        std::string text;
        // line_end is applied to the surrounding code as well, so the CRLF case is CRLF throughout
        // the file.
        for (std::size_t i = 200; i < 240; ++i) text += before[i] + c.line_end;
        for (const std::string& line : excerpt) text += line + c.line_end;
        for (int i = 0; i < 20; ++i) {
            // The doubled braces are fmt's escape for literal braces around the function body.
            text += fmt::format("int own_code_{}(int value) {{ return value * {}; }}{}", i, i + 3,
                                c.line_end);
        }
        project.write_file(std::string(c.label) + ".cpp", text);
        expected[c.label] = {first + 1, first + 30};
    }
    const auto answers = index->scan(project.path());
    for (const auto& c : cases) {
        const auto found = answers.find(project.file(std::string(c.label) + ".cpp"));
        ASSERT_NE(found, answers.end()) << c.label;
        const json& best = found->second.front();
        EXPECT_EQ(best["match"], "partial") << c.label;
        EXPECT_EQ(best["file"], c.file) << c.label << ": " << best.dump();
        // Lines repeated elsewhere in the file are marked there too; the excerpt's own must be.
        std::size_t inside = 0;
        // lines is a comma-separated list of single numbers or low-high ranges; for example,
        // "12,451-470" with an expected range of 451 to 480 counts 20 lines inside.
        std::istringstream ranges(best.value("lines", ""));
        for (std::string range; std::getline(ranges, range, ',');) {
            const std::size_t dash = range.find('-');
            const std::size_t low = std::stoul(range.substr(0, dash));
            const std::size_t high =
                dash == std::string::npos ? low : std::stoul(range.substr(dash + 1));
            for (std::size_t line = low; line <= high; ++line) {
                inside += line >= expected[c.label].first && line <= expected[c.label].second;
            }
        }
        // At least 6 of the excerpt's 30 lines must be marked.
        EXPECT_GE(inside, 6u) << c.label << ": " << best.dump();
    }
}

TEST_F(library_index_test, a_tree_that_copies_nothing_makes_no_partial_match) {
    // The standard headers are not in this index, so every answer object for every file, not only
    // the first, must be none.
    const auto answers = index->scan("/usr/include/c++/12");
    EXPECT_EQ(answers.size(), count_files("/usr/include/c++/12"));
    for (const auto& [file, objects] : answers) {
        for (const json& object : objects) {
            EXPECT_EQ(object["match"], "none") << file << ": " << object.dump();
        }
    }
}

}  // namespace
}  // namespace korvex::test
