// Indexing: located snippet hashes, what each file keeps, replacement of a component.
#include "server/indexer.h"
#include "fingerprint/md5.h"
#include "server/sqlite_index_store.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvex::test {
namespace {

// Runs a single-value query and returns the first column of its first row; a query that returns no
// row is recorded as a test failure.
std::int64_t count_rows(server::sqlite_index_store& store, const char* sql) {
    auto query = store.db().prepare(sql);
    EXPECT_TRUE(query.step());
    return query.int_at(0);
}

TEST(indexer_test, located_hashes_are_the_client_hashes_with_their_lines) {
    // Repeats (the fifth "x = 1;" is dropped), short lines, several lines on one text line, a
    // carriage return before each line feed, and a last line without one.
    const std::string text = "int Total = 0;\r\nfor (i = 0; i < N; i++) {\r\n\tok;\n\n" +
                             std::string(5 * 7, ' ') +
                             "x = 1;\nx = 1;\nx = 1;\nx = 1;\nx = 1;\nreturn Total;";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The expected hashes come from the client's own path: hash_lines fills print and count, and
    // snippet_hashes receives print with a flag set when count is odd.
    byte_vector print(16, 0);
    std::uint32_t count = 0;
    txistorra_encoder::hash_lines(bytes, text.size(), print, count);
    const auto expected = txistorra_encoder::snippet_hashes({print, count % 2 == 1});

    // locate_snippet_hashes must produce the same hashes in the same order, adding each one's line
    // and word-character count.
    const auto located = txistorra_encoder::locate_snippet_hashes(bytes, text.size());
    ASSERT_EQ(located.size(), expected.size());
    std::vector<std::uint32_t> lines;
    std::vector<int> words;
    for (std::size_t i = 0; i < located.size(); ++i) {
        EXPECT_EQ(located[i].hash, expected[i]) << i;
        lines.push_back(located[i].line);
        words.push_back(located[i].word_chars);
    }
    // Lines are numbered from 1 by line feed, so the carriage returns do not add lines and the
    // last line without a line feed still counts.
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{1, 2, 2, 2, 5, 6, 7, 8, 10}));
    // "int total = 0", "for (i = 0", "i < n", "i++)", "x = 1" (four times), "return total".
    EXPECT_EQ(words, (std::vector<int>{9, 5, 2, 1, 2, 2, 2, 2, 11}));
    // The length 7 includes the embedded NUL, which makes the input binary.
    EXPECT_THROW(txistorra_encoder::locate_snippet_hashes(
                     reinterpret_cast<const std::uint8_t*>("abcd\0ef"), 7),
                 txistorra_encoder::binary_file_exception);
}

TEST(indexer_test, every_file_keeps_its_digest_and_only_text_files_their_snippets) {
    server_corpus corpus;
    server::sqlite_index_store store(corpus.database());
    // The shared corpus fixture indexes two components with six files between them.
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM component"), 2);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM file"), 6);
    // notes.txt (two lines) and blob.bin (binary) are found by digest only.
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM file WHERE length(snippets) = 0"), 2);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM snippet"), 61 + 41 + 41 + 30);
    // The licence is kept per file, so a count by licence checks rows in file, not in component.
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM file WHERE license = 'BSD-3-Clause'"), 2);
}

// The cases bound the threshold: "constexpr", with 9 word characters, carries no content, while
// "return 1234;", with 10, does.
TEST(indexer_test, only_lines_with_enough_word_characters_carry_content) {
    const struct {
        const char* label;
        const char* line;
        bool content;
    } cases[] = {
        {"preprocessor end", "#endif", false},
        {"indented directive", "#  endif", false},
        {"access label", "public:", false},
        {"return of a constant", "return 0;", false},
        {"lone keyword", "constexpr", false},
        {"doc group end", "/// @}", false},
        {"short statement", "total = a + b;", false},
        {"ten word characters", "return 1234;", true},
        {"statement", "result = compute(input, 42);", true},
        {"include", "#include <vector>", true},
        {"upper case counts once folded", "RETURN VALUE_1;", true},
        {"non-ASCII letters", "// \xc3\xa9t\xc3\xa9 \xc3\xa9t\xc3\xa9", true},
    };
    // Each input is one line, so it must yield exactly one located hash.
    for (const auto& c : cases) {
        const std::string line = c.line;
        const auto located = txistorra_encoder::locate_snippet_hashes(
            reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
        ASSERT_EQ(located.size(), 1u) << c.label;
        // Only the word-character count decides; the line's text is not consulted.
        EXPECT_EQ(server::carries_content(located[0].word_chars), c.content) << c.label;
    }
}

TEST(indexer_test, each_snippet_row_and_file_keeps_whether_its_line_carries_content) {
    temp_dir tree;
    // Seven snippet lines, of which "#endif", "public:" and "return 0" are boilerplate.
    tree.write_file("lib/a.h", "#endif\npublic:\n" + code_lines("a", 1, 4) + "return 0;\n");
    const std::string database = tree.file("index.db");
    server::sqlite_index_store store(database);
    // A database created fresh has nothing to upgrade.
    EXPECT_FALSE(store.upgraded());
    server::index_component(store, {"lib", "L", "1", "MIT", "u", ""}, tree.file("lib"), nullptr);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM snippet WHERE content = 1"), 4);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM snippet WHERE content = 0"), 3);
    // The only file of a new database has id 1.
    const auto file = store.file(1);
    ASSERT_TRUE(file);
    // content holds one flag per snippet line, in file order.
    EXPECT_EQ(file->content, (std::vector<bool>{false, false, true, true, true, true, false}));
}

// An index with the earlier tables must gain the content marking when opened, with every existing
// row counted as content.
TEST(indexer_test, an_index_from_before_opens_upgraded_with_every_line_as_content) {
    temp_dir tree;
    const std::string database = tree.file("old.db");
    {
        // The tables as earlier versions made them, with one indexed file.
        server::sqlite_db old(database);
        // The old snippet table has no content column; the file row's 16 zero bytes of snippets
        // are read back as two entries.
        old.exec(R"sql(
CREATE TABLE component (id INTEGER PRIMARY KEY, artifact TEXT NOT NULL, author TEXT NOT NULL,
    version TEXT NOT NULL, license TEXT NOT NULL, url TEXT NOT NULL,
    cpe TEXT NOT NULL DEFAULT '', UNIQUE (artifact, version));
CREATE TABLE file (id INTEGER PRIMARY KEY,
    component INTEGER NOT NULL REFERENCES component (id) ON DELETE CASCADE,
    path TEXT NOT NULL, md5 BLOB NOT NULL, size INTEGER NOT NULL, license TEXT NOT NULL,
    text BLOB NOT NULL, snippets BLOB NOT NULL);
CREATE TABLE snippet (hash INTEGER NOT NULL, file INTEGER NOT NULL, PRIMARY KEY (hash, file))
    WITHOUT ROWID;
INSERT INTO component VALUES (1, 'old', 'O', '1', 'MIT', 'u', '');
INSERT INTO file VALUES (1, 1, 'a.c', x'00', 3, '', 'abc', zeroblob(16));
INSERT INTO snippet VALUES (0, 1);
)sql");
    }
    {
        // Scoped so the upgraded store is closed before the database is opened again.
        server::sqlite_index_store store(database);
        EXPECT_TRUE(store.upgraded());
        EXPECT_EQ(count_rows(store, "SELECT count(*) FROM snippet WHERE content = 1"), 1);
        const auto file = store.file(1);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->content, (std::vector<bool>{true, true}));
    }
    // Opening a second time finds the tables already current, so no upgrade is reported.
    server::sqlite_index_store again(database);
    EXPECT_FALSE(again.upgraded());
}

// Instantiated by KORVEX_ON_BOTH_BACKENDS over the backend values; each test gets its backend from
// GetParam().
class index_backend_test : public ::testing::TestWithParam<backend> {};
KORVEX_ON_BOTH_BACKENDS(index_backend_test);

// The digest of `text` as the index keys files.
server::digest16 digest_of(const std::string& text) {
    // The index keys files by the MD5 of their whole bytes, copied into the 16-byte digest16.
    md5_stream digest;
    digest.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const md5_digest whole = digest.finish();
    server::digest16 md5;
    std::copy(whole.begin(), whole.end(), md5.begin());
    return md5;
}

// Keeps only the hashes, in order, dropping line numbers and word counts.
std::vector<std::uint64_t> hashes_of(const std::string& text) {
    std::vector<std::uint64_t> hashes;
    for (const auto& located : txistorra_encoder::locate_snippet_hashes(
             reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
        hashes.push_back(located.hash);
    }
    return hashes;
}

TEST_P(index_backend_test, adding_a_component_again_replaces_it) {
    server_corpus corpus(GetParam());
    corpus.tree.write_file("alpha2/only.c", code_lines("only", 1, 10));
    const auto store = server::open_index(corpus.database());
    // The same artifact and version as the corpus's alpha component, so indexing alpha2 replaces
    // it instead of adding a component.
    const auto summary = server::index_component(
        *store, {"alpha", "Alice", "1.0", "MIT", "https://example.org/alpha", ""},
        corpus.tree.file("alpha2"), nullptr);
    EXPECT_TRUE(summary.replaced);
    EXPECT_EQ(summary.files, 1u);
    EXPECT_TRUE(store->find_component("beta", "2.0"));
    // corpus.one was only in the old alpha, so it is gone; corpus.two is also in beta, so one copy
    // remains.
    EXPECT_TRUE(store->files_with_digest(digest_of(corpus.one)).empty());
    EXPECT_EQ(store->files_with_digest(digest_of(corpus.two)).size(), 1u) << "beta's copy stays";
    EXPECT_TRUE(store->content_rows(hashes_of(corpus.one), 10).empty());
    // Each of the 10 generated lines gives one row.
    EXPECT_EQ(store->content_rows(hashes_of(code_lines("only", 1, 10)), 10).size(), 10u);
    const auto two = store->content_rows(hashes_of(corpus.two), 10);
    EXPECT_EQ(two.size(), 41u) << "one row a line, of beta's copy alone";
    // With a limit of 0, no hash qualifies; the message calls them all too common.
    EXPECT_TRUE(store->content_rows(hashes_of(corpus.two), 0).empty()) << "all too common";
    // A directory that does not exist is refused with index_exception.
    EXPECT_THROW(server::index_component(*store, {"x", "y", "1", "MIT", "u", ""},
                                         corpus.tree.file("missing"), nullptr),
                 server::index_exception);
}

// Match ids carry file numbers: replacing the component that holds the highest numbers must not
// hand those numbers to its new files, or an id made before would open a different file.
TEST_P(index_backend_test, file_numbers_are_never_given_out_twice) {
    server_corpus corpus(GetParam());
    corpus.tree.write_file("beta2/only.c", code_lines("only", 1, 10));
    const auto store = server::open_index(corpus.database());
    // Records the ids of beta's files before the replacement, adding the highest id among the
    // copies of corpus.two.
    std::vector<std::int64_t> old_beta = store->files_with_digest(digest_of(corpus.three));
    const auto copies_of_two = store->files_with_digest(digest_of(corpus.two));
    old_beta.push_back(*std::max_element(copies_of_two.begin(), copies_of_two.end()));
    // A second round checks that the ids handed out by the first replacement are not reused
    // either.
    for (int round = 0; round < 2; ++round) {
        server::index_component(*store, {"beta", "Bob", "2.0", "GPL-2.0", "u", ""},
                                corpus.tree.file("beta2"), nullptr);
        const auto now = store->files_with_digest(digest_of(code_lines("only", 1, 10)));
        ASSERT_EQ(now.size(), 1u);
        for (const std::int64_t old : old_beta) {
            // Each new id must exceed every earlier one, and the old ids must no longer open a
            // file.
            EXPECT_GT(now[0], old) << "round " << round;
            EXPECT_FALSE(store->file(old)) << "round " << round;
        }
        old_beta = now;
    }
}

// The candidates of a request are read at once: the same records as one at a time, missing ids
// left out.
TEST_P(index_backend_test, files_reads_many_records_as_file_reads_one) {
    server_corpus corpus(GetParam());
    const auto store = server::open_index(corpus.database());
    std::vector<std::int64_t> ids = store->files_with_digest(digest_of(corpus.two));
    ids.push_back(store->files_with_digest(digest_of(corpus.three)).at(0));
    // An id that no file has, which must simply be left out.
    ids.push_back(987654321);
    std::vector<server::stored_file> read = store->files(ids);
    ASSERT_EQ(read.size(), 3u);
    // files() makes no promise on order, so both lists are sorted by id before comparing.
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < read.size(); ++i) {
        const auto one = store->file(ids[i]);
        ASSERT_TRUE(one);
        EXPECT_EQ(read[i].id, ids[i]);
        EXPECT_EQ(read[i].path, one->path);
        EXPECT_EQ(read[i].component.artifact, one->component.artifact);
        EXPECT_EQ(read[i].snippets, one->snippets);
        EXPECT_EQ(read[i].content, one->content);
        EXPECT_FALSE(read[i].snippets.empty());
    }
    // An empty id list gives an empty result.
    EXPECT_TRUE(store->files({}).empty());
}

TEST_P(index_backend_test, large_files_keep_every_byte_and_every_snippet) {
    // Several megabytes a file, past any batch an import sends in one piece, and bytes that are
    // neither text nor UTF-8 in the paths and contents.
    temp_dir tree;
    const std::string big = code_lines("big", 1, 160000);
    const std::string other = code_lines("other", 1, 150000);
    // 6 MiB whose byte values run over 0 to 250 by i * 131 % 251, so NUL bytes make it binary.
    std::string binary(6 << 20, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 % 251);
    tree.write_file("lib/big.c", big);
    tree.write_file("lib/other\xff.c", other);
    tree.write_file("lib/blob.bin", binary);
    // fresh_index makes an empty index on the backend under test.
    const std::string location = fresh_index(GetParam(), tree);
    const auto store = server::open_index(location);
    const auto summary = server::index_component(*store, {"big", "B", "1", "MIT", "u", ""},
                                                 tree.file("lib"), nullptr);
    EXPECT_EQ(summary.files, 3u);
    // The files total more than 20 MiB, which bytes counts.
    EXPECT_GT(summary.bytes, 20u << 20);
    for (const std::string* text : std::vector<const std::string*>{&big, &other, &binary}) {
        const auto ids = store->files_with_digest(digest_of(*text));
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(store->file_text(ids[0]), *text);
    }
    const auto stored = store->file(store->files_with_digest(digest_of(other))[0]);
    ASSERT_TRUE(stored);
    // Stored paths are relative to the component root and keep the byte 0xff unchanged.
    EXPECT_EQ(stored->path, "other\xff.c");
    EXPECT_EQ(stored->snippets.size(), 150000u);
    EXPECT_EQ(server::snippet_line_of(stored->snippets.back()), 150000u);
    // A limit of 5 still admits the last line's hash, which is found in exactly that file.
    const auto last = store->content_rows({server::snippet_hash_of(stored->snippets.back())}, 5);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].file, stored->id);
    EXPECT_EQ(store->file_count(), 3u);
}

TEST(index_location_test, only_postgresql_uris_and_libpq_keywords_name_postgresql) {
    const struct {
        const char* label;
        const char* location;
        bool postgresql;
    } cases[] = {
        {"uri", "postgresql://korvex@db.example/korvex", true},
        {"short uri", "postgres://db.example:5433/korvex", true},
        {"keywords", "host=/tmp/pg dbname=korvex", true},
        {"keywords with blanks", "  dbname = korvex", true},
        {"relative file", "index.db", false},
        {"absolute file", "/var/lib/korvex/index.db", false},
        {"file whose name holds =", "./hosts=old.db", false},
        {"word before =", "myhost=x.db", false},
        {"uri-like file", "postgresql.db", false},
    };
    for (const auto& c : cases) {
        // The cases show that a word before "=" names PostgreSQL only when it is a connection
        // keyword, and that a file path naming a file is never taken for one.
        EXPECT_EQ(server::names_postgresql(c.location), c.postgresql) << c.label;
    }
}

TEST(index_location_test, an_unreachable_postgresql_server_is_a_clear_error) {
    temp_dir dir;
    try {
        // The host is a directory with no server in it, so the connection fails.
        server::open_index("host=" + dir.path() + " dbname=none user=nobody");
        ADD_FAILURE() << "no exception";
    } catch (const server::database_exception& e) {
        // rfind at position 0 checks that the message starts with the expected prefix.
        EXPECT_EQ(std::string(e.what()).rfind("database error: cannot reach PostgreSQL: ", 0), 0u)
            << e.what();
    }
}

TEST(indexer_test, the_licence_comes_from_an_spdx_line) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"// SPDX-License-Identifier: MIT\nint x;", "MIT"},
        {"/* SPDX-License-Identifier: GPL-2.0 OR MIT */\n", "GPL-2.0 OR MIT"},
        {"# SPDX-License-Identifier:\tApache-2.0  \r\n", "Apache-2.0"},
        {"no tag here", ""},
    };
    // The value after the tag is trimmed of blanks, tabs and the carriage return, keeps an OR
    // expression whole, and is empty when no tag is present.
    for (const auto& c : cases) EXPECT_EQ(server::declared_license(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace korvex::test
