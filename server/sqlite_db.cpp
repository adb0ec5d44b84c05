// A thin RAII layer over SQLite.
#include "server/sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace korvex::server {

namespace {

// Builds the exception text from the connection's latest error message; a null handle can only
// come from a failed allocation. Being [[noreturn]] lets step() end after its call without a
// return value.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw database_exception(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

sqlite_db::sqlite_db(const std::string& path, bool read_only) {
    // The file holds the accounts' tokens: a new one is made readable by its owner only, and
    // SQLite gives its journal files the same mode.
    if (!read_only && path != ":memory:") {
        // O_EXCL makes this create the file only when it is absent, so an existing database keeps
        // its mode. A failure here, for example because the file already exists, is ignored:
        // sqlite3_open_v2 below reports any real problem.
        const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created >= 0) ::close(created);
    }
    // NOMUTEX turns off SQLite's own locking of the connection, which is why a connection and its
    // statements must stay on one thread at a time.
    const int flags =
        (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX;
    // SQLite can hand back a handle even when opening fails, so the handle is closed before the
    // exception is thrown.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw database_exception("cannot open '" + path + "': " + message);
    }
    // Writers (token and list changes, imports) may briefly hold the lock while others read.
    sqlite3_busy_timeout(db_, 10000);
    // Foreign keys are a per-connection setting that starts off, and every ON DELETE CASCADE in
    // the index schema depends on it.
    exec("PRAGMA foreign_keys=ON");
}

sqlite_db::~sqlite_db() {
    // close_v2 accepts a null handle. When statements are still unfinalized, it defers the real
    // close until the last of them is finalized.
    sqlite3_close_v2(db_);
}

void sqlite_db::exec(const std::string& sql) {
    char* message = nullptr;
    // The error text is allocated by SQLite and must be released with sqlite3_free. When SQLite
    // gives none, the connection's message is used instead.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw database_exception(text);
    }
}

sqlite_statement sqlite_db::prepare(std::string_view sql) {
    return sqlite_statement(db_, sql);
}

std::int64_t sqlite_db::last_insert_id() const {
    return sqlite3_last_insert_rowid(db_);
}

int sqlite_db::changes() const {
    return sqlite3_changes(db_);
}

sqlite_statement::sqlite_statement(sqlite3* db, std::string_view sql) : db_(db) {
    // The length is passed explicitly, so the view need not be NUL-terminated. The persistent flag
    // tells SQLite the statement will be reused many times, as the store's statement cache does.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement_, nullptr) != SQLITE_OK) {
        fail(db, "prepare '" + std::string(sql) + "'");
    }
}

sqlite_statement::~sqlite_statement() {
    sqlite3_finalize(statement_);
}

sqlite_statement::sqlite_statement(sqlite_statement&& other) noexcept
    : db_(other.db_), statement_(other.statement_) {
    // The moved-from object keeps a null statement, and finalizing null in its destructor does
    // nothing.
    other.statement_ = nullptr;
}

sqlite_statement& sqlite_statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

sqlite_statement& sqlite_statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view may die right after the
    // bind.
    if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        fail(db_, "bind");
    }
    return *this;
}

sqlite_statement& sqlite_statement::bind_blob(int index, const void* data, std::size_t size) {
    // A zero-length blob still binds as a blob, not as NULL.
    static const char empty = 0;
    // A null data pointer would bind SQL NULL, which NOT NULL blob columns such as file.content
    // reject.
    if (sqlite3_bind_blob64(statement_, index, size == 0 ? &empty : data, size, SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        fail(db_, "bind");
    }
    return *this;
}

sqlite_statement& sqlite_statement::bind_real(int index, double value) {
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

sqlite_statement& sqlite_statement::bind_null(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

bool sqlite_statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
}

// The step result is ignored, so a statement that does yield rows has only its first row computed
// before the rewind.
void sqlite_statement::run() {
    step();
    reset();
}

void sqlite_statement::reset() {
    sqlite3_reset(statement_);
    // Resetting alone keeps the old bindings, so clearing them stops values from leaking into the
    // next use.
    sqlite3_clear_bindings(statement_);
}

std::int64_t sqlite_statement::int_at(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double sqlite_statement::real_at(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string sqlite_statement::text_at(int column) const {
    // The text pointer is fetched before the byte count, the order that keeps the size consistent
    // with the converted text. A NULL column yields an empty string.
    const auto* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
}

std::string_view sqlite_statement::blob_at(int column) const {
    // The view points into SQLite's memory and stays valid only until the next step, reset or
    // finalize, so callers that keep it must copy, as file_text does.
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? std::string_view()
                           : std::string_view(static_cast<const char*>(data), size);
}

bool sqlite_statement::is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

sqlite_transaction::sqlite_transaction(sqlite_db& db) : db_(db) {
    // IMMEDIATE takes the write lock at once, so any busy wait happens here rather than partway
    // through the transaction's writes.
    db_.exec("BEGIN IMMEDIATE");
}

sqlite_transaction::~sqlite_transaction() {
    // open_ is still true whenever commit() did not complete, including when an exception unwound
    // the scope.
    if (open_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
            // Nothing more can be done while unwinding; SQLite rolls back on close anyway.
        }
    }
}

void sqlite_transaction::commit() {
    db_.exec("COMMIT");
    // The flag is cleared only after COMMIT succeeds, so a failed commit is still rolled back by
    // the destructor.
    open_ = false;
}

}  // namespace korvex::server
