// A thin RAII layer over SQLite: one connection, prepared statements with typed binds and reads.
// A connection and its statements belong to one thread at a time.
#pragma once

#include "server/database_error.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace korvex::server {

class sqlite_statement;

class sqlite_db {
  public:
    // Opens (and creates, unless `read_only`) the database file; foreign keys on.
    explicit sqlite_db(const std::string& path, bool read_only = false);
    ~sqlite_db();
    sqlite_db(const sqlite_db&) = delete;
    sqlite_db& operator=(const sqlite_db&) = delete;

    // Runs one or more statements without results.
    void exec(const std::string& sql);
    sqlite_statement prepare(std::string_view sql);
    std::int64_t last_insert_id() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// A prepared statement; bind indexes start at 1, column indexes at 0.
class sqlite_statement {
  public:
    sqlite_statement(sqlite3* db, std::string_view sql);
    ~sqlite_statement();
    sqlite_statement(sqlite_statement&& other) noexcept;
    sqlite_statement& operator=(sqlite_statement&&) = delete;
    sqlite_statement(const sqlite_statement&) = delete;
    sqlite_statement& operator=(const sqlite_statement&) = delete;

    sqlite_statement& bind(int index, std::int64_t value);
    sqlite_statement& bind(int index, std::string_view text);
    sqlite_statement& bind_blob(int index, const void* data, std::size_t size);
    sqlite_statement& bind_real(int index, double value);
    sqlite_statement& bind_null(int index);

    // Advances to the next row; false when there is none.
    bool step();
    // Runs a statement that yields no rows.
    void run();
    // Clears the bindings and rewinds, ready for the next use.
    void reset();

    std::int64_t int_at(int column) const;
    double real_at(int column) const;
    std::string text_at(int column) const;
    std::string_view blob_at(int column) const;
    bool is_null(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Runs a transaction: committed by commit(), rolled back when left without it.
class sqlite_transaction {
  public:
    explicit sqlite_transaction(sqlite_db& db);
    ~sqlite_transaction();
    sqlite_transaction(const sqlite_transaction&) = delete;
    sqlite_transaction& operator=(const sqlite_transaction&) = delete;
    void commit();

  private:
    sqlite_db& db_;
    bool open_ = true;
};

}  // namespace korvex::server
