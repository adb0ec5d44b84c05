// Indexing: located snippet hashes, what each file keeps, replacement of a component.
#include "server/indexer.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace korvex::test {
namespace {

std::int64_t count_rows(server::index_store& store, const char* sql) {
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
    byte_vector print(16, 0);
    std::uint32_t count = 0;
    txistorra_encoder::hash_lines(bytes, text.size(), print, count);
    const auto expected = txistorra_encoder::snippet_hashes({print, count % 2 == 1});

    const auto located = txistorra_encoder::locate_snippet_hashes(bytes, text.size());
    ASSERT_EQ(located.size(), expected.size());
    std::vector<std::uint32_t> lines;
    for (std::size_t i = 0; i < located.size(); ++i) {
        EXPECT_EQ(located[i].hash, expected[i]) << i;
        lines.push_back(located[i].line);
    }
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{1, 2, 2, 2, 5, 6, 7, 8, 10}));
    EXPECT_THROW(txistorra_encoder::locate_snippet_hashes(
                     reinterpret_cast<const std::uint8_t*>("abcd\0ef"), 7),
                 txistorra_encoder::binary_file_exception);
}

TEST(indexer_test, every_file_keeps_its_digest_and_only_text_files_their_snippets) {
    server_corpus corpus;
    server::index_store store(corpus.database());
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM component"), 2);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM file"), 6);
    // notes.txt (two lines) and blob.bin (binary) are found by digest only.
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM file WHERE length(snippets) = 0"), 2);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM snippet"), 61 + 41 + 41 + 30);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM file WHERE license = 'BSD-3-Clause'"), 2);
}

TEST(indexer_test, adding_a_component_again_replaces_it) {
    server_corpus corpus;
    corpus.tree.write_file("alpha2/only.c", code_lines("only", 1, 10));
    server::index_store store(corpus.database());
    const auto summary = server::index_component(
        store, {"alpha", "Alice", "1.0", "MIT", "https://example.org/alpha", ""},
        corpus.tree.file("alpha2"), nullptr);
    EXPECT_TRUE(summary.replaced);
    EXPECT_EQ(summary.files, 1u);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM component"), 2);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM file"), 3);
    EXPECT_EQ(count_rows(store, "SELECT count(*) FROM snippet"), 10 + 41 + 30);
    EXPECT_THROW(server::index_component(store, {"x", "y", "1", "MIT", "u", ""},
                                         corpus.tree.file("missing"), nullptr),
                 server::index_exception);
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
    for (const auto& c : cases) EXPECT_EQ(server::declared_license(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace korvex::test
