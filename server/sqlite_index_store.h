// The index in one SQLite file, the embedded default. One object per thread; many objects (in
// threads or processes) may share the file.
#pragma once

#include "server/index_store.h"
#include "server/sqlite_db.h"

#include <memory>
#include <unordered_map>

namespace korvex::server {

class sqlite_index_store final : public index_store {
  public:
    // Opens the database file; with `prepare`, also switches it to the WAL journal and creates
    // the tables it lacks. Both take the write lock, so sessions opened after the first skip
    // them rather than queue for it.
    // An index made before lines were told apart is upgraded in place: every stored line then
    // counts as content, as it did, until its component is added again.
    explicit sqlite_index_store(const std::string& path, bool prepare = true);

    sqlite_db& db() { return db_; }
    const char* backend() const override { return "sqlite"; }
    bool upgraded() const override { return upgraded_; }
    void begin() override;
    void commit() override;
    void rollback() noexcept override;

    std::optional<std::int64_t> find_component(std::string_view artifact,
                                               std::string_view version) override;
    void remove_component(std::int64_t id) override;
    std::int64_t insert_component(const component_info& info) override;
    std::int64_t insert_file(std::int64_t component_id, std::string_view path, const digest16& md5,
                             std::uint64_t size, std::string_view license, std::string_view text,
                             const std::vector<std::uint64_t>& snippets,
                             const std::vector<bool>& content) override;
    void insert_snippet_rows(const std::vector<snippet_row>& rows) override;

    std::vector<std::int64_t> files_with_digest(const digest16& md5) override;
    std::vector<snippet_row> content_rows(const std::vector<std::uint64_t>& hashes,
                                          std::size_t common_limit) override;
    std::size_t file_count() override;
    std::optional<stored_file> file(std::int64_t id) override;
    std::optional<std::string> file_text(std::int64_t id) override;
    std::string match_key() override;

    std::optional<std::int64_t> account_of(std::string_view token) override;
    bool add_token(std::string_view token) override;
    bool remove_token(std::string_view token) override;

    std::vector<whitelist> whitelists(std::int64_t account) override;
    std::pair<std::int64_t, std::int64_t> add_rule(std::int64_t account, std::string_view name,
                                                   std::string_view rule) override;
    std::optional<std::pair<std::int64_t, std::int64_t>> remove_rule(
        std::int64_t account, std::string_view name, std::string_view rule) override;

    void set_score(std::int64_t account, std::string_view author, std::string_view artifact,
                   std::int64_t score) override;
    bool clear_score(std::int64_t account, std::string_view author,
                     std::string_view artifact) override;
    std::vector<score_entry> scores(std::int64_t account) override;

    void put_cve(const cve_record& record, const std::vector<cpe_criterion>& criteria) override;
    std::vector<std::pair<cve_record, cpe_criterion>> cves_for_product(
        std::string_view product) override;

  private:
    sqlite_statement& statement(const char* sql);
    void upgrade();

    sqlite_db db_;
    bool upgraded_ = false;
    std::unique_ptr<sqlite_transaction> transaction_;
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

// Refuses a path that holds no file, or a file that lacks any table of the index, so that a
// mistyped path is not served as a new empty index.
void require_sqlite_index(const std::string& path);

}  // namespace korvex::server
