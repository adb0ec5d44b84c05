// The index in a PostgreSQL database, shared by any number of server nodes: the snippet table is
// hash-partitioned on the snippet hash, imports stream rows with COPY inside the component's one
// transaction, lookups use prepared statements and batched "= ANY" queries. One object per
// thread (it owns one connection); any number of objects, on any machines, may share the database.
#pragma once

#include "server/index_store.h"

#include <libpq-fe.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korvex::server {

// Binary parameters for one statement; see pg_index_store::run.
class pg_params {
  public:
    pg_params& add(std::int64_t value);
    pg_params& add_text(std::string_view value);  // text and bytea alike: the bytes as they are
    pg_params& add(double value);
    pg_params& add_null();
    pg_params& add(const std::vector<std::int64_t>& values);  // bigint[]

    int size() const { return static_cast<int>(values_.size()); }
    std::vector<const char*> pointers() const;
    std::vector<int> lengths() const;
    std::vector<int> formats() const { return std::vector<int>(values_.size(), 1); }

  private:
    std::vector<std::string> values_;
    std::vector<bool> null_;
};

class pg_index_store final : public index_store {
  public:
    // Connects; with `prepare`, also creates the tables and partitions the database lacks, under
    // a lock so that nodes starting together do not race. database_exception when refused.
    pg_index_store(const std::string& connection, bool prepare = true);

    const char* backend() const override { return "postgresql"; }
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
    std::vector<stored_file> files(const std::vector<std::int64_t>& ids) override;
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
    struct result_deleter {
        void operator()(PGresult* result) const { PQclear(result); }
    };
    using result = std::unique_ptr<PGresult, result_deleter>;
    struct connection_deleter {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };

    // Runs `sql` as a named prepared statement (prepared on first use), binary in and out.
    result run(const char* sql, const pg_params& params = {});
    // Runs statements without parameters or results.
    void exec(const std::string& sql);
    void copy(const std::string& command, const std::string& data);
    void flush_files();
    std::int64_t next_file_id();

    std::unique_ptr<PGconn, connection_deleter> connection_;
    std::set<const char*> prepared_;
    bool in_transaction_ = false;
    bool imported_ = false;               // snippet rows went in since the last commit
    std::vector<std::int64_t> file_ids_;  // reserved, not yet used; taken from the back
    std::string pending_files_;           // binary COPY rows not yet sent
    std::size_t pending_count_ = 0;
};

}  // namespace korvex::server
