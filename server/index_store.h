// The reference index in one SQLite file: components, their files and snippet hashes, accounts
// with their whitelists and score lists, and known vulnerabilities. One object per thread; many
// objects (in threads or processes) may share the file.
#pragma once

#include "server/sqlite_db.h"

#include <array>
#include <cstdint>
#include <map>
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
    // Opens the database file; with `prepare`, also switches it to the WAL journal and creates
    // the tables it lacks. Both take the write lock, so sessions opened after the first skip
    // them rather than queue for it.
    // An index made before lines were told apart is upgraded in place: every stored line then
    // counts as content, as it did, until its component is added again.
    explicit index_store(const std::string& path, bool prepare = true);

    sqlite_db& db() { return db_; }
    // Whether opening found an index from before and upgraded it.
    bool upgraded() const { return upgraded_; }

    // --- Components (the writer side is component_writer) ---
    std::optional<std::int64_t> find_component(std::string_view artifact, std::string_view version);
    // Removes a component with its files and their snippet rows. Call inside a transaction.
    void remove_component(std::int64_t id);
    std::int64_t insert_component(const component_info& info);
    std::int64_t insert_file(std::int64_t component_id, std::string_view path, const digest16& md5,
                             std::uint64_t size, std::string_view license, std::string_view text,
                             const std::vector<std::uint64_t>& snippets,
                             const std::vector<bool>& content);
    // Cheapest when given in ascending order; a (hash, file) pair already stored is kept.
    void insert_snippet_rows(const std::vector<snippet_row>& rows);

    // --- Matching ---
    std::vector<std::int64_t> files_with_digest(const digest16& md5);
    // The rows of those `hashes` whose lines carry content, leaving out every hash found in more
    // than `common_limit` files. One query per batch of hashes, however many there are.
    std::vector<snippet_row> content_rows(const std::vector<std::uint64_t>& hashes,
                                          std::size_t common_limit);
    // The number of indexed files.
    std::size_t file_count();
    std::optional<stored_file> file(std::int64_t id);
    std::optional<std::string> file_text(std::int64_t id);

    // The secret that seals match ids, made on first use and shared by every node.
    std::string match_key();

    // --- Accounts: tokens are kept as their SHA-256 digests only ---
    std::optional<std::int64_t> account_of(std::string_view token);
    // False when the token was already there / was not there.
    bool add_token(std::string_view token);
    bool remove_token(std::string_view token);

    // --- Whitelists of one account ---
    std::vector<whitelist> whitelists(std::int64_t account);
    std::optional<whitelist> find_whitelist(std::int64_t account, std::string_view name);
    // The whitelist and rule ids; the whitelist is made when it does not exist yet.
    std::pair<std::int64_t, std::int64_t> add_rule(std::int64_t account, std::string_view name,
                                                   std::string_view rule);
    // The ids of the removed rule, or nothing when the whitelist has no such rule.
    std::optional<std::pair<std::int64_t, std::int64_t>> remove_rule(std::int64_t account,
                                                                     std::string_view name,
                                                                     std::string_view rule);

    // --- Score list of one account ---
    void set_score(std::int64_t account, std::string_view author, std::string_view artifact,
                   std::int64_t score);
    bool clear_score(std::int64_t account, std::string_view author, std::string_view artifact);
    std::vector<score_entry> scores(std::int64_t account);

    // --- Vulnerabilities ---
    // Replaces the record and its criteria. Call inside a transaction.
    void put_cve(const cve_record& record, const std::vector<cpe_criterion>& criteria);
    // The records whose criteria name this product (vendor and version still to be checked).
    std::vector<std::pair<cve_record, cpe_criterion>> cves_for_product(std::string_view product);

  private:
    sqlite_statement& statement(const char* sql);

    void upgrade();

    sqlite_db db_;
    bool upgraded_ = false;
    std::unordered_map<const char*, sqlite_statement> statements_;
};

// Rewinds a statement when the scope that used it ends, also on an exception.
class statement_scope {
  public:
    explicit statement_scope(sqlite_statement& statement) : statement_(statement) {}
    ~statement_scope() { statement_.reset(); }
    statement_scope(const statement_scope&) = delete;
    statement_scope& operator=(const statement_scope&) = delete;
    sqlite_statement* operator->() { return &statement_; }

  private:
    sqlite_statement& statement_;
};

}  // namespace korvex::server
