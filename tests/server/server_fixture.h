// A small indexed corpus for server tests: two components in a fresh database of either backend
// (an SQLite file, or a database on the tests' PostgreSQL server), two accounts, and helpers that
// encode texts the way the client does and post form bodies to a router.
#pragma once

#include "fingerprint/crypto.h"
#include "fingerprint/fingerprint_settings.h"
#include "fingerprint/payload_decoder.h"
#include "fingerprint/source_file.h"
#include "fingerprint/txistorra_encoder.h"
#include "server/index_store.h"
#include "server/indexer.h"
#include "server/request_router.h"
#include "support/postgres_instance.h"
#include "support/run_process.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace korvex::test {

inline constexpr const char* server_token = "Tok3nAbCd9";
inline constexpr const char* other_token = "0therT0ken";

enum class backend { sqlite, postgresql };

// Test names end in the backend: "..._sqlite", "..._postgresql".
inline std::string backend_name(const ::testing::TestParamInfo<backend>& info) {
    return info.param == backend::sqlite ? "sqlite" : "postgresql";
}
#define KORVEX_ON_BOTH_BACKENDS(suite) \
    INSTANTIATE_TEST_SUITE_P(          \
        backends, suite, ::testing::Values(backend::sqlite, backend::postgresql), backend_name)

// A fresh, empty index location of the backend.
inline std::string fresh_index(backend kind, const temp_dir& dir) {
    if (kind == backend::postgresql) return shared_postgres().create_database();
    return dir.file("index.db");
}

// `count` lines of C, each its own statement and unlike any line of another `seed`.
inline std::string code_lines(const std::string& seed, int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format("    {}_value_{} = combine({}_input, {}, {});\n", seed, i, seed, i,
                            i * 7 + 3);
    }
    return text;
}

// The payload text the client sends for `text`.
inline std::string payload_of(const std::string& text) {
    const fingerprint_settings settings{};
    const crypto::key_material keys(crypto::key_type::fingerprint_key);
    source_file source;
    source.bytes.assign(text.begin(), text.end());
    return txistorra_encoder::encode_file(source, "", keys, settings, false);
}

// The objects of a scan answer, one per line.
inline std::vector<nlohmann::json> answer_objects(const std::string& answer) {
    std::vector<nlohmann::json> objects;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string::npos) end = answer.size();
        objects.push_back(nlohmann::json::parse(answer.substr(start, end - start)));
        start = end + 1;
    }
    return objects;
}

// Component "alpha" 1.0 (Alice, MIT): src/one.c, src/two.c, notes.txt (two lines: digest
// only), blob.bin (binary: digest only). Component "beta" 2.0 (Bob, GPL-2.0): lib/two.c, the
// same bytes as alpha's src/two.c, and lib/three.c.
struct server_corpus {
    explicit server_corpus(backend kind = backend::sqlite) : location(fresh_index(kind, tree)) {
        one = "/* alpha one */\n" + code_lines("one", 1, 60);
        two = "// SPDX-License-Identifier: BSD-3-Clause\n" + code_lines("two", 1, 40);
        three = code_lines("three", 1, 30);
        tree.write_file("alpha/src/one.c", one);
        tree.write_file("alpha/src/two.c", two);
        tree.write_file("alpha/notes.txt", "hello\nworld\n");
        tree.write_file("alpha/blob.bin", std::string("\x7f"
                                                      "ELF\0\0\0\0binary",
                                                      15));
        tree.write_file("beta/lib/two.c", two);
        tree.write_file("beta/lib/three.c", three);
        const auto store = server::open_index(database());
        server::index_component(*store,
                                {"alpha", "Alice", "1.0", "MIT", "https://example.org/alpha",
                                 "cpe:2.3:a:alice:alpha:1.0"},
                                tree.file("alpha"), nullptr);
        server::index_component(*store,
                                {"beta", "Bob", "2.0", "GPL-2.0", "https://example.org/beta", ""},
                                tree.file("beta"), nullptr);
        store->add_token(server_token);
        store->add_token(other_token);
    }

    // The path of the SQLite file, or the PostgreSQL connection string.
    const std::string& database() const { return location; }

    temp_dir tree;
    std::string location;
    std::string one, two, three;
};

// A router over the corpus and a shorthand for posting bodies with the account's token.
struct router_fixture {
    explicit router_fixture(backend kind = backend::sqlite) : corpus(kind) {}

    server_corpus corpus;
    server::request_router router{server::router_settings{corpus.database()}};

    std::string post(const std::string& fields, const char* token = server_token) {
        return router.answer(fmt::format("token={}&{}", token, fields));
    }
    std::string scan(const std::string& text, const std::string& extra = "") {
        return post("maxmatches=10&sensitivity=6&mode=normal&hashes=" + payload_of(text) + extra);
    }
};

}  // namespace korvex::test
