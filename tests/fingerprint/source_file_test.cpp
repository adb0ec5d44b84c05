// Loading files and building fingerprints: path checks, the patch filter, size limit, binary
// policy, full-file-only, tag stripping and the six-hash minimum.
#include "fingerprint/source_file.h"

#include "common/file_utils.h"
#include "common/log.h"
#include "common/scan_exception.h"
#include "common/text_utils.h"
#include "fingerprint/fingerprint_settings.h"
#include "fingerprint/md5.h"
#include "fingerprint/tag_stripper.h"
#include "fingerprint/txistorra_encoder.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace korvex {
namespace {

namespace fs = boost::filesystem;
using txistorra_encoder::build_fingerprint;

// Each test gets a fresh directory from mkdtemp, and TearDown deletes it, so file names may repeat
// across tests.
class source_file_test : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvex-source-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why it needs the writable buffer of the
        // string.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content) {
        const std::string path = (dir_ / name).string();
        // Binary mode keeps \r and \0 exactly as given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The failure code of loading `path`, or -1 when it loads.
    int load_code(const std::string& path) {
        source_file source;
        try {
            source.load(path, settings_);
            return -1;
        } catch (const scan_exception& e) {
            EXPECT_EQ(path, e.file_name());
            EXPECT_EQ("", e.response());
            return e.code();
        }
    }

    txistorra_encoder::fingerprint fingerprint_of(const std::string& path, bool strip = false) {
        source_file source;
        source.load(path, settings_);
        return build_fingerprint(source, settings_, strip);
    }

    fs::path dir_;
    fingerprint_settings settings_{};
};

// A whole-file fingerprint starts with exactly this 32-digit digest, so tests compare it with the
// fingerprint's hex or a prefix of it.
std::string md5_hex(const std::string& text) {
    const md5_digest digest =
        md5_of(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return text_utils::to_hex(digest.data(), 16);
}

// 28 bytes making six lines, the fewest that give snippet hashes: 16 + 27 = 43 fingerprint bytes.
const std::string six_lines = "one\ntwo\nthree\nfour\nfive\nsix\n";

TEST_F(source_file_test, path_checks) {
    const std::string file = write("a.c", six_lines);
    fs::create_symlink(file, dir_ / "link.c");
    fs::create_symlink(dir_ / "gone.c", dir_ / "dangling.c");
    // Opening a FIFO for reading blocks until a writer appears. The test can only finish because
    // load refuses it before opening it.
    ASSERT_EQ(0, mkfifo((dir_ / "fifo").c_str(), 0600));
    struct row {
        const char* label;
        std::string path;
        bool follow;
        int code;
    };
    // The codes are 2 for missing (a dangling link counts even when followed), 6 for a link that
    // is not followed, 3 below two bytes and 7 for a non-regular file. The value -1 means the file
    // loaded.
    const row rows[] = {
        {"missing", (dir_ / "nothing.c").string(), false, 2},
        {"dangling link counts as missing", (dir_ / "dangling.c").string(), true, 2},
        {"link not followed", (dir_ / "link.c").string(), false, 6},
        {"link followed", (dir_ / "link.c").string(), true, -1},
        {"empty", write("empty.c", ""), false, 3},
        {"one byte", write("one.c", "x"), false, 3},
        {"two bytes", write("two.c", "xy"), false, -1},
        {"fifo is never opened", (dir_ / "fifo").string(), false, 7},
    };
    for (const auto& r : rows) {
        settings_.follow_symlinks = r.follow;
        EXPECT_EQ(r.code, load_code(r.path)) << r.label;
    }
    settings_.follow_symlinks = false;
    source_file source;
    // A directory fails with invalid_path_exception, not a scan_exception with a code.
    EXPECT_THROW(source.load(dir_.string(), settings_), file_utils::invalid_path_exception);
    EXPECT_THROW(file_utils::read_file_bytes((dir_ / "nothing").string()),
                 file_utils::invalid_path_exception);
}

TEST_F(source_file_test, patch_filter) {
    struct row {
        const char* label;
        std::string diff;
        std::string text;
    };
    // Lines are split at either \r or \n, so CR LF leaves an empty line between the two. "---",
    // "+++", "@@" and "-" lines are dropped. Every other line loses its first byte and gets a
    // "\n", and the piece after the last separator, even an empty one, adds one more.
    const row rows[] = {
        {"new side kept, markers dropped",
         "--- a/x.c\n+++ b/x.c\n@@ -1,2 +1,2 @@\n keep\n-old\n+new\n", "keep\nnew\n\n"},
        {"only headers and removals, LF", "--- a\n+++ b\n@@ -1 +0,0 @@\n-gone\n", "\n"},
        {"only headers and removals, CR LF", "--- a\r\n+++ b\r\n@@ -1 +0,0 @@\r\n-gone\r\n",
         "\n\n\n\n\n"},
        {"CR LF leaves an empty line after each", " a\r\n+b\r\n", "a\n\nb\n\n\n"},
        {"other headers lose their first byte", "diff --git a b\nindex 1..2\n",
         "iff --git a b\nndex 1..2\n\n"},
        {"no final separator", " tail", "tail\n"},
        {"empty", "", "\n"},
    };
    for (const auto& r : rows) {
        const byte_vector text = extract_patch_text(byte_vector(r.diff.begin(), r.diff.end()));
        EXPECT_EQ(r.text, std::string(text.begin(), text.end())) << r.label;
    }
    // Only the exact extension ".patch" is filtered.
    const std::string diff = "--- a\n+++ b\n@@ -1 +0,0 @@\n-gone\n";
    // The filtered text is one "\n", and one byte is below the two-byte minimum, giving code 3.
    EXPECT_EQ(3, load_code(write("x.patch", diff)));
    for (const char* name : {"x.PATCH", "x.diff"}) {
        source_file source;
        source.load(write(name, diff), settings_);
        EXPECT_EQ(diff, std::string(source.bytes.begin(), source.bytes.end())) << name;
    }
    // Only the last path component counts. "." and ".." have no extension, while a name starting
    // with a dot is its own extension.
    EXPECT_EQ(".patch", file_extension("dir.d/x.patch"));
    EXPECT_EQ("", file_extension("dir.d/.."));
    EXPECT_EQ("", file_extension("."));
    EXPECT_EQ(".bashrc", file_extension("/home/.bashrc"));
}

TEST_F(source_file_test, size_limit) {
    const std::string text = six_lines;  // 28 bytes
    const std::string path = write("limit.c", text);

    settings_.max_file_length = static_cast<std::int32_t>(text.size());
    // A file exactly at the limit is still fingerprinted line by line.
    EXPECT_EQ(16u + 27u, fingerprint_of(path).bytes.size()) << "a file of exactly L bytes";

    // The logger prints only the message (%v) into a string, so the exact limit line can be
    // searched for. log::set(nullptr) is called before any assertion runs.
    std::ostringstream log_text;
    auto logger = std::make_shared<spdlog::logger>(
        "source_file_test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text));
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::info);
    log::set(logger);
    settings_.max_file_length = static_cast<std::int32_t>(text.size() - 1);
    const std::string short_path = write("short.c", "ab\ncd\n" + std::string(30, 'x'));
    const auto above = fingerprint_of(short_path);
    log::set(nullptr);
    // Above the limit the fingerprint is the whole-file digest alone, not odd, even though the
    // file has lines.
    EXPECT_EQ(md5_hex("ab\ncd\n" + std::string(30, 'x')), text_utils::to_hex(above.bytes));
    EXPECT_FALSE(above.odd);
    EXPECT_NE(std::string::npos, log_text.str().find("file above limit (36 > 27)\n"))
        << log_text.str();

    settings_.max_file_length = -1;
    EXPECT_EQ(43u, fingerprint_of(path).bytes.size()) << "a negative limit never applies";
}

TEST_F(source_file_test, above_limit_files_stream_with_the_same_digest) {
    // Several read blocks, and a zero byte far beyond the first block.
    std::string big(200000, 'a');
    for (std::size_t i = 0; i < big.size(); i += 80) big[i] = '\n';
    big[150001] = '\0';
    const std::string path = write("big.bin", big);
    settings_.max_file_length = 1000;

    source_file source;
    source.load(path, settings_);
    // A streamed source keeps no bytes in memory, yet size() reports the full length and the
    // digest matches the MD5 of the whole content.
    EXPECT_TRUE(source.is_streamed());
    EXPECT_TRUE(source.bytes.empty());
    EXPECT_EQ(big.size(), source.size());
    const auto print = build_fingerprint(source, settings_, false);
    EXPECT_EQ(md5_hex(big), text_utils::to_hex(print.bytes));

    settings_.skip_binaries = true;
    EXPECT_THROW(fingerprint_of(path), txistorra_encoder::skip_binary_file_exception);
    const std::string early_zero = write("early.bin", std::string("ab\0d", 4) + big);
    EXPECT_THROW(fingerprint_of(early_zero), txistorra_encoder::skip_binary_file_exception);
}

TEST_F(source_file_test, binary_policy_and_full_file_only) {
    const std::string binary = six_lines + std::string(1, '\0') + "tail\n";
    const std::string binary_path = write("b.c", binary);
    const std::string short_path = write("s.c", "ab\ncd\n");
    const std::string early_zero_path = write("z.c", std::string("\0\0\0\n", 4) + six_lines);

    // Without skip_binaries, a binary file is matched only by its whole-file digest, with no line
    // hashes.
    EXPECT_EQ(md5_hex(binary), text_utils::to_hex(fingerprint_of(binary_path).bytes))
        << "binary, matched as a whole";
    EXPECT_THROW(fingerprint_of(short_path), txistorra_encoder::too_few_lines_exception);
    // The leading "\0\0\0\n" counts as a seventh line, giving 16 + 31.5 rounded up to 32 bytes,
    // and the file is not treated as binary.
    EXPECT_EQ(16u + 32u, fingerprint_of(early_zero_path).bytes.size())
        << "zero bytes in the first four positions form a line";

    settings_.skip_binaries = true;
    EXPECT_THROW(fingerprint_of(binary_path), txistorra_encoder::skip_binary_file_exception);

    // With full-file-only, neither the binary skip nor the six-line minimum throws. Both files
    // give just their digest.
    settings_.full_file_only = true;
    for (const auto& [path, content] :
         {std::pair{binary_path, binary}, std::pair{short_path, std::string("ab\ncd\n")}}) {
        const auto print = fingerprint_of(path);
        EXPECT_EQ(md5_hex(content), text_utils::to_hex(print.bytes)) << path;
        EXPECT_FALSE(print.odd);
    }
}

TEST_F(source_file_test, strip_tags_changes_lines_not_the_file_digest) {
    const std::string html = "<p>hello world</p><div\nclass=x>one;two;three;four;five</div>";
    const std::string path = write("page.html", html);
    // Stripping changes only the lines. The digest still covers the raw HTML.
    const auto stripped = fingerprint_of(path, true);
    const auto plain = fingerprint_of(path, false);
    EXPECT_EQ(md5_hex(html), text_utils::to_hex(stripped.bytes).substr(0, 32));
    // The tag "<div\nclass=x>" spans a newline and is removed, and ';' ends lines too. That leaves
    // six lines, hashed as the first 9 digits of each line's MD5.
    EXPECT_EQ(text_utils::to_hex(stripped.bytes).substr(32),
              md5_hex("hello world").substr(0, 9) + md5_hex("one").substr(0, 9) +
                  md5_hex("two").substr(0, 9) + md5_hex("three").substr(0, 9) +
                  md5_hex("four").substr(0, 9) + md5_hex("five").substr(0, 9));
    EXPECT_NE(plain.bytes, stripped.bytes);
}

TEST(strip_tags, matches_the_regular_expression) {
    // strip_tags must replace each "<...>" containing no further '<' with "\n", exactly like this
    // expression. Random texts over "<", ">", "a", "\n" and "\0" compare the two.
    const std::regex tag("<[^<]*>");
    const std::pair<const char*, const char*> fixed[] = {
        {"<p>text</p>", "\ntext\n"},
        {"a < b > c", "a \n c"},
        {"<<a>", "<\n"},
        {"<a>>b", "\nb"},
        {"x<y", "x<y"},
        {"<a\nb>", "\n"},
    };
    for (const auto& [in, out] : fixed) {
        const std::string text = in;
        const byte_vector got = strip_tags(byte_vector(text.begin(), text.end()));
        EXPECT_EQ(out, std::string(got.begin(), got.end())) << in;
    }
    std::mt19937 generator(11);
    const std::string symbols("<<>>a\n\0", 7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t size = generator() % 24;
        for (std::size_t i = 0; i < size; ++i)
            text.push_back(symbols[generator() % symbols.size()]);
        const std::string expected = std::regex_replace(text, tag, "\n");
        const byte_vector got = strip_tags(byte_vector(text.begin(), text.end()));
        ASSERT_EQ(expected, std::string(got.begin(), got.end())) << text;
    }
    // Spans far beyond what a recursive matcher survives.
    const std::string huge = "<" + std::string(4 << 20, 'x') + ">" + std::string(1 << 20, '<');
    const byte_vector got = strip_tags(byte_vector(huge.begin(), huge.end()));
    // The 4 MiB tag becomes one "\n", and the 1 MiB of unmatched '<' characters is kept as it is.
    EXPECT_EQ(1u + (1u << 20), got.size());
}

}  // namespace
}  // namespace korvex
