// The reference index behind one interface: components, their files and snippet hashes, accounts
// with their whitelists and score lists, known vulnerabilities, and the match id key. Kept in an
// SQLite file or a PostgreSQL database. One session object per thread; many sessions (in threads,
// processes or machines) may share the index.
#pragma once

#include "server/database_error.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvex::server {

using digest16 = std::array<std::uint8_t, 16>;

// A snippet hash and the 1-based line of the file it came from, packed as hash << 28 | line.
inline std::uint64_t pack_snippet(std::uint64_t hash, std::uint32_t line) {
    return hash << 28 | (line & 0xFFFFFFFu);
}
inline std::uint64_t snippet_hash_of(std::uint64_t packed) {
    return packed >> 28;
}
inline std::uint32_t snippet_line_of(std::uint64_t packed) {
    return static_cast<std::uint32_t>(packed & 0xFFFFFFFu);
}

struct component_info {
    std::string artifact;
    std::string author;
    std::string version;
    std::string license;
    std::string url;
    std::string cpe;  // empty when the component names none
};

// One row of the snippet table: a hash found in a file, and whether the line it hashes carries
// content (decided when the file was indexed) rather than boilerplate such as "#endif".
struct snippet_row {
    std::uint64_t hash = 0;
    std::int64_t file = 0;
    bool content = true;
    bool operator<(const snippet_row& other) const {
        return hash != other.hash ? hash < other.hash : file < other.file;
    }
    bool operator==(const snippet_row& other) const {
        return hash == other.hash && file == other.file;
    }
};

// A file as the matcher sees it: where it lives and what it holds, without its text.
struct stored_file {
    std::int64_t id = 0;
    std::int64_t component_id = 0;
    component_info component;
    std::string path;
    std::uint64_t size = 0;
    std::string license;
    std::vector<std::uint64_t> snippets;  // packed, in line order
    std::vector<bool> content;            // per snippet: whether its line carries content
};

struct whitelist_rule {
    std::int64_t id = 0;
    std::string rule;
};

struct whitelist {
    std::int64_t id = 0;
    std::string name;
    std::vector<whitelist_rule> rules;
};

struct score_entry {
    std::string author;
    std::string artifact;
    std::int64_t score = 0;
};

struct cve_record {
    std::string id;
    std::string description;
    std::optional<double> score;
    std::string severity;
};

// One vulnerable-configuration criterion: a CPE name, optionally with a version range.
struct cpe_criterion {
    std::string criteria;
    std::string start_including;
    std::string start_excluding;
    std::string end_including;
    std::string end_excluding;
};

class index_store {
  public:
    virtual ~index_store() = default;

    // "sqlite" or "postgresql", as the route test reports it.
    virtual const char* backend() const = 0;
    // Whether opening found an index from before and upgraded it.
    virtual bool upgraded() const { return false; }

    // One transaction at a time per session; see index_transaction.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // --- Components (the writer side is index_component) ---
    virtual std::optional<std::int64_t> find_component(std::string_view artifact,
                                                       std::string_view version) = 0;
    // Removes a component with its files and their snippet rows. Call inside a transaction.
    virtual void remove_component(std::int64_t id) = 0;
    virtual std::int64_t insert_component(const component_info& info) = 0;
    // Call inside a transaction: a backend may hold rows back until the transaction commits.
    virtual std::int64_t insert_file(std::int64_t component_id, std::string_view path,
                                     const digest16& md5, std::uint64_t size,
                                     std::string_view license, std::string_view text,
                                     const std::vector<std::uint64_t>& snippets,
                                     const std::vector<bool>& content) = 0;
    // Cheapest when given in ascending order; a (hash, file) pair already stored is kept.
    virtual void insert_snippet_rows(const std::vector<snippet_row>& rows) = 0;

    // --- Matching ---
    virtual std::vector<std::int64_t> files_with_digest(const digest16& md5) = 0;
    // The rows of those `hashes` whose lines carry content, leaving out every hash found in more
    // than `common_limit` files. One query per batch of hashes, however many there are.
    virtual std::vector<snippet_row> content_rows(const std::vector<std::uint64_t>& hashes,
                                                  std::size_t common_limit) = 0;
    // The number of indexed files.
    virtual std::size_t file_count() = 0;
    virtual std::optional<stored_file> file(std::int64_t id) = 0;
    // The files of `ids` that exist, in any order. A store whose round trips cost more than its
    // lookups reads them at once.
    virtual std::vector<stored_file> files(const std::vector<std::int64_t>& ids);
    virtual std::optional<std::string> file_text(std::int64_t id) = 0;

    // The secret that seals match ids, made on first use and shared by every node.
    virtual std::string match_key() = 0;

    // --- Accounts: tokens are kept as their SHA-256 digests only ---
    virtual std::optional<std::int64_t> account_of(std::string_view token) = 0;
    // False when the token was already there / was not there.
    virtual bool add_token(std::string_view token) = 0;
    virtual bool remove_token(std::string_view token) = 0;

    // --- Whitelists of one account ---
    virtual std::vector<whitelist> whitelists(std::int64_t account) = 0;
    std::optional<whitelist> find_whitelist(std::int64_t account, std::string_view name);
    // The whitelist and rule ids; the whitelist is made when it does not exist yet.
    virtual std::pair<std::int64_t, std::int64_t> add_rule(std::int64_t account,
                                                           std::string_view name,
                                                           std::string_view rule) = 0;
    // The ids of the removed rule, or nothing when the whitelist has no such rule.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> remove_rule(
        std::int64_t account, std::string_view name, std::string_view rule) = 0;

    // --- Score list of one account ---
    virtual void set_score(std::int64_t account, std::string_view author, std::string_view artifact,
                           std::int64_t score) = 0;
    virtual bool clear_score(std::int64_t account, std::string_view author,
                             std::string_view artifact) = 0;
    virtual std::vector<score_entry> scores(std::int64_t account) = 0;

    // --- Vulnerabilities ---
    // Replaces the record and its criteria. Call inside a transaction.
    virtual void put_cve(const cve_record& record, const std::vector<cpe_criterion>& criteria) = 0;
    // The records whose criteria name this product (vendor and version still to be checked).
    virtual std::vector<std::pair<cve_record, cpe_criterion>> cves_for_product(
        std::string_view product) = 0;
};

// Rolls back unless committed, also on an exception.
class index_transaction {
  public:
    explicit index_transaction(index_store& store) : store_(store) { store_.begin(); }
    ~index_transaction() {
        if (!done_) store_.rollback();
    }
    index_transaction(const index_transaction&) = delete;
    index_transaction& operator=(const index_transaction&) = delete;
    void commit() {
        store_.commit();
        done_ = true;
    }

  private:
    index_store& store_;
    bool done_ = false;
};

// A `postgresql://` or `postgres://` URI, or a libpq "key=value" connection string, names a
// PostgreSQL database; anything else is the path of an SQLite file.
bool names_postgresql(std::string_view location);

// Opens a session on the index at `location`. With `prepare`, also creates the tables it lacks
// (and upgrades an older index); sessions opened after the first skip that.
std::unique_ptr<index_store> open_index(const std::string& location, bool prepare = true);

// Throws unless `location` holds an index already (made by add or token add): serving a
// mistyped location would answer every request from an empty index.
void require_index(const std::string& location);

// --- Row encodings shared by the backends ---
// Tokens are stored only as digests, so a copy of the database does not give them away.
std::string token_digest(std::string_view token);
std::string pack_snippets(const std::vector<std::uint64_t>& snippets);
std::vector<std::uint64_t> unpack_snippets(std::string_view bytes);
// One bit per snippet, lowest bit first; an empty blob (an index from before) reads as "every
// line carries content", so old indexes answer as they did.
std::string pack_flags(const std::vector<bool>& flags);
std::vector<bool> unpack_flags(std::string_view bytes, std::size_t count);
// The product part of a CPE 2.3 name ("cpe:2.3:part:vendor:product:..."), lower-cased.
std::string cpe_product(std::string_view criteria);

}  // namespace korvex::server
