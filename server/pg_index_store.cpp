// The index in a PostgreSQL database.
#include "server/pg_index_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace korvex::server {

namespace {

// Snippet rows spread over this many partitions by hash: each stays small enough to vacuum
// and index on its own, and the same column is what a cluster would distribute on.
constexpr int snippet_partitions = 16;
// File rows are streamed in COPY batches of about this many bytes.
constexpr std::size_t copy_batch_bytes = 16 << 20;
// Hashes per batched lookup: one round trip each, and a plan that stays an index scan.
constexpr std::size_t lookup_batch = 1000;
// Any constant: nodes that start at once take it in turn to create the tables.
constexpr std::int64_t schema_lock = 0x6b6f7276;

// Every statement is idempotent, so any node may run the schema at start-up. The snippet table has
// no foreign key to file, which is why remove_component deletes snippet rows itself.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS component (
    id bigserial PRIMARY KEY,
    artifact text NOT NULL, author text NOT NULL, version text NOT NULL,
    license text NOT NULL, url text NOT NULL, cpe text NOT NULL DEFAULT '',
    UNIQUE (artifact, version));
CREATE TABLE IF NOT EXISTS file (
    id bigserial PRIMARY KEY,
    component bigint NOT NULL REFERENCES component (id) ON DELETE CASCADE,
    path bytea NOT NULL, md5 bytea NOT NULL, size bigint NOT NULL, license bytea NOT NULL,
    text bytea NOT NULL, snippets bytea NOT NULL, content bytea NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS file_md5 ON file (md5);
CREATE INDEX IF NOT EXISTS file_component ON file (component);
CREATE TABLE IF NOT EXISTS snippet (
    hash bigint NOT NULL, file bigint NOT NULL, content boolean NOT NULL DEFAULT true,
    PRIMARY KEY (hash, file)) PARTITION BY HASH (hash);
CREATE TABLE IF NOT EXISTS account (id bigserial PRIMARY KEY, token_digest bytea NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS whitelist (
    id bigserial PRIMARY KEY,
    account bigint NOT NULL REFERENCES account (id) ON DELETE CASCADE,
    name text NOT NULL, UNIQUE (account, name));
CREATE TABLE IF NOT EXISTS whitelist_rule (
    id bigserial PRIMARY KEY,
    whitelist bigint NOT NULL REFERENCES whitelist (id) ON DELETE CASCADE,
    rule text NOT NULL, UNIQUE (whitelist, rule));
CREATE TABLE IF NOT EXISTS score (
    account bigint NOT NULL REFERENCES account (id) ON DELETE CASCADE,
    author text NOT NULL, artifact text NOT NULL, score bigint NOT NULL,
    PRIMARY KEY (account, author, artifact));
CREATE TABLE IF NOT EXISTS cve (
    id text PRIMARY KEY, description text NOT NULL, score double precision, severity text NOT NULL);
CREATE TABLE IF NOT EXISTS cve_criterion (
    cve text NOT NULL REFERENCES cve (id) ON DELETE CASCADE,
    product text NOT NULL, criteria text NOT NULL,
    start_including text NOT NULL, start_excluding text NOT NULL,
    end_including text NOT NULL, end_excluding text NOT NULL);
CREATE INDEX IF NOT EXISTS cve_criterion_product ON cve_criterion (product);
CREATE INDEX IF NOT EXISTS cve_criterion_cve ON cve_criterion (cve);
CREATE TABLE IF NOT EXISTS server_secret (name text PRIMARY KEY, value bytea NOT NULL);
)sql";

// Appends the low `bytes` bytes of value, most significant first. For example, 0x0102 with 4 bytes
// gives 00 00 01 02.
void put_be(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// Reads the bytes as unsigned so that high bytes do not sign-extend into the result.
std::uint64_t get_be(const char* data, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<std::uint8_t>(data[i]);
    return value;
}

// Readers of binary result columns.
std::int64_t int_at(const PGresult* rows, int row, int column) {
    // Valid only for int8 columns; run asks for every result in binary format.
    return static_cast<std::int64_t>(get_be(PQgetvalue(rows, row, column), 8));
}

// Uses the column length rather than a terminating zero, so bytea values with zero bytes come back
// whole.
std::string text_at(const PGresult* rows, int row, int column) {
    return std::string(PQgetvalue(rows, row, column),
                       static_cast<std::size_t>(PQgetlength(rows, row, column)));
}

// Binary float8 is its IEEE bit pattern in big-endian order. A NULL score comes back as nullopt.
std::optional<double> real_at(const PGresult* rows, int row, int column) {
    if (PQgetisnull(rows, row, column)) return std::nullopt;
    const std::uint64_t bits = get_be(PQgetvalue(rows, row, column), 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One field of a binary COPY row.
void copy_field(std::string& out, std::string_view bytes) {
    // A binary COPY field is a 4-byte length followed by that many bytes.
    put_be(out, bytes.size(), 4);
    out.append(bytes.data(), bytes.size());
}

void copy_field(std::string& out, std::int64_t value) {
    put_be(out, 8, 4);
    put_be(out, static_cast<std::uint64_t>(value), 8);
}

// The header that binary COPY data must start with. Every separate COPY stream sent by copy()
// begins with it.
const std::string copy_header("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19);

}  // namespace

// A binary int8 parameter: 8 bytes, most significant first.
pg_params& pg_params::add(std::int64_t value) {
    std::string bytes;
    put_be(bytes, static_cast<std::uint64_t>(value), 8);
    values_.push_back(std::move(bytes));
    null_.push_back(false);
    return *this;
}

pg_params& pg_params::add_text(std::string_view value) {
    values_.emplace_back(value);
    null_.push_back(false);
    return *this;
}

pg_params& pg_params::add(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string bytes;
    put_be(bytes, bits, 8);
    values_.push_back(std::move(bytes));
    null_.push_back(false);
    return *this;
}

// Keeps an empty slot so later parameters keep their positions; pointers() turns this slot into a
// null pointer.
pg_params& pg_params::add_null() {
    values_.emplace_back();
    null_.push_back(true);
    return *this;
}

pg_params& pg_params::add(const std::vector<std::int64_t>& values) {
    // The binary array layout: dimensions, null flag, element type (int8 = 20), then for the
    // one dimension its length and lower bound, then each element with its length.
    std::string bytes;
    put_be(bytes, 1, 4);
    put_be(bytes, 0, 4);
    put_be(bytes, 20, 4);
    put_be(bytes, values.size(), 4);
    put_be(bytes, 1, 4);
    for (const std::int64_t value : values) {
        put_be(bytes, 8, 4);
        put_be(bytes, static_cast<std::uint64_t>(value), 8);
    }
    values_.push_back(std::move(bytes));
    null_.push_back(false);
    return *this;
}

// The pointers refer into values_, so they stay valid only while this object lives and is left
// unchanged.
std::vector<const char*> pg_params::pointers() const {
    std::vector<const char*> pointers;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        pointers.push_back(null_[i] ? nullptr : values_[i].data());
    }
    return pointers;
}

std::vector<int> pg_params::lengths() const {
    std::vector<int> lengths;
    for (const std::string& value : values_) lengths.push_back(static_cast<int>(value.size()));
    return lengths;
}

// The constructor always connects. Only with `prepare` set does it create the schema and the
// snippet partitions.
pg_index_store::pg_index_store(const std::string& connection, bool prepare)
    : connection_(PQconnectdb(connection.c_str())) {
    if (!connection_) throw database_exception("cannot reach PostgreSQL: out of memory");
    if (PQstatus(connection_.get()) != CONNECTION_OK) {
        // libpq's message names the server and the reason, never the password.
        std::string reason = PQerrorMessage(connection_.get());
        // Strips the trailing newline and spaces from libpq's message so it reads as one line.
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        throw database_exception("cannot reach PostgreSQL: " + reason);
    }
    // Keeps the notices that IF NOT EXISTS statements raise about objects that already exist out
    // of the log.
    exec("SET client_min_messages = warning");
    if (!prepare) return;
    begin();
    // The lock is transaction-scoped and is released by the commit below. A second node waits here
    // and then finds every table already made.
    exec("SELECT pg_advisory_xact_lock(" + std::to_string(schema_lock) + ")");
    exec(schema);
    // Partition i takes remainder i of the partition hash, for i from 0 to 15, so together the
    // partitions accept every row.
    for (int i = 0; i < snippet_partitions; ++i) {
        exec("CREATE TABLE IF NOT EXISTS snippet_" + std::to_string(i) +
             " PARTITION OF snippet FOR VALUES WITH (MODULUS " +
             std::to_string(snippet_partitions) + ", REMAINDER " + std::to_string(i) + ")");
    }
    commit();
}

// Runs unparameterised text SQL. A result of either a command or rows counts as success.
void pg_index_store::exec(const std::string& sql) {
    const result done(PQexec(connection_.get(), sql.c_str()));
    const auto status = PQresultStatus(done.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw database_exception(PQresultErrorMessage(done.get()));
    }
}

// Flushes buffered file rows first so the query sees them. Each distinct SQL pointer is prepared
// once per session under a name made from its address, so `sql` must stay at one address for the
// session, as a literal or a static string does. Results come back in binary.
pg_index_store::result pg_index_store::run(const char* sql, const pg_params& params) {
    flush_files();
    // A session whose server restarted reconnects between transactions; inside one, the
    // transaction is lost anyway and the error says so.
    if (!in_transaction_ && PQstatus(connection_.get()) == CONNECTION_BAD) {
        PQreset(connection_.get());
        // Prepared statements belong to the server session, so after a reset every statement must
        // be prepared again.
        prepared_.clear();
    }
    const std::string name = "k" + std::to_string(reinterpret_cast<std::uintptr_t>(sql));
    if (prepared_.count(sql) == 0) {
        const result made(PQprepare(connection_.get(), name.c_str(), sql, 0, nullptr));
        if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
            throw database_exception(PQresultErrorMessage(made.get()));
        }
        prepared_.insert(sql);
    }
    const auto pointers = params.pointers();
    const auto lengths = params.lengths();
    const auto formats = params.formats();
    result done(PQexecPrepared(connection_.get(), name.c_str(), params.size(), pointers.data(),
                               lengths.data(), formats.data(), 1));
    const auto status = PQresultStatus(done.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw database_exception(PQresultErrorMessage(done.get()));
    }
    return done;
}

// Sends the data in 1 MiB chunks, then the binary trailer, then the end of the copy. If any send
// fails, the copy is ended with an error so the server abandons it. All results are read before
// returning, and the first error message is kept.
void pg_index_store::copy(const std::string& command, const std::string& data) {
    {
        const result started(PQexec(connection_.get(), command.c_str()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
            throw database_exception(PQresultErrorMessage(started.get()));
        }
    }
    constexpr std::size_t chunk = 1 << 20;
    bool sent = true;
    for (std::size_t at = 0; sent && at < data.size(); at += chunk) {
        const std::size_t size = std::min(chunk, data.size() - at);
        sent = PQputCopyData(connection_.get(), data.data() + at, static_cast<int>(size)) == 1;
    }
    const bool ended = sent && PQputCopyData(connection_.get(), "\xff\xff", 2) == 1 &&
                       PQputCopyEnd(connection_.get(), nullptr) == 1;
    if (!ended) PQputCopyEnd(connection_.get(), "the import stopped");
    std::string error;
    // libpq accepts no new command until every result of the copy has been read, so the loop
    // drains results even after an error.
    while (PGresult* raw = PQgetResult(connection_.get())) {
        const result done(raw);
        if (PQresultStatus(raw) != PGRES_COMMAND_OK && error.empty()) {
            error = PQresultErrorMessage(raw);
        }
    }
    // When a send failed without the server reporting anything, the connection's own error message
    // is used.
    if (!ended && error.empty()) error = PQerrorMessage(connection_.get());
    if (!error.empty()) throw database_exception(error);
}

void pg_index_store::begin() {
    exec("BEGIN");
    in_transaction_ = true;
}

// Flushes pending file rows inside the transaction before committing. The vacuum runs after COMMIT
// because VACUUM cannot run inside a transaction block.
void pg_index_store::commit() {
    flush_files();
    exec("COMMIT");
    in_transaction_ = false;
    // Until autovacuum comes round, the planner knows the tables as they were before the import,
    // and the visibility map of the new rows is unset, so every index entry a lookup reads costs a
    // visit to its table page too. Vacuuming now takes seconds (7 s for 28 million snippet rows)
    // and makes the first scans after an import three times faster.
    if (imported_) {
        exec("VACUUM (ANALYZE) file, snippet");
        imported_ = false;
    }
}

// Drops buffered rows and reserved file ids along with the transaction. Sequence values are not
// handed back, so file ids can have gaps. The result of ROLLBACK is ignored so that this never
// throws.
void pg_index_store::rollback() noexcept {
    pending_files_.clear();
    pending_count_ = 0;
    file_ids_.clear();
    imported_ = false;
    if (!in_transaction_) return;
    in_transaction_ = false;
    const result done(PQexec(connection_.get(), "ROLLBACK"));
}

std::optional<std::int64_t> pg_index_store::find_component(std::string_view artifact,
                                                           std::string_view version) {
    const auto rows = run("SELECT id FROM component WHERE artifact = $1 AND version = $2",
                          pg_params().add_text(artifact).add_text(version));
    if (PQntuples(rows.get()) == 0) return std::nullopt;
    return int_at(rows.get(), 0, 0);
}

void pg_index_store::remove_component(std::int64_t id) {
    // The snippet rows are found from the file records: the table is keyed and partitioned by
    // hash, so a search by file would read every partition whole.
    const auto files =
        run("SELECT id, snippets FROM file WHERE component = $1", pg_params().add(id));
    std::vector<std::int64_t> hashes;
    std::vector<std::int64_t> owners;
    // Deletes a batch of (hash, file) pairs passed as two parallel arrays unnested side by side.
    // Both vectors always grow together.
    const auto remove = [&] {
        if (hashes.empty()) return;
        run("DELETE FROM snippet s USING unnest($1::bigint[], $2::bigint[]) AS d (hash, file) "
            "WHERE s.hash = d.hash AND s.file = d.file",
            pg_params().add(hashes).add(owners));
        hashes.clear();
        owners.clear();
    };
    for (int row = 0; row < PQntuples(files.get()); ++row) {
        const std::int64_t file = int_at(files.get(), row, 0);
        for (const std::uint64_t packed : unpack_snippets(text_at(files.get(), row, 1))) {
            hashes.push_back(static_cast<std::int64_t>(snippet_hash_of(packed)));
            owners.push_back(file);
        }
        // The batch is checked after each whole file, so one batch may run past 100,000 pairs by a
        // single file's snippets.
        if (hashes.size() >= 100000) remove();
    }
    remove();
    // Deleting the component cascades to its file rows. The snippet rows had to go first, since no
    // key links them to file.
    run("DELETE FROM component WHERE id = $1", pg_params().add(id));
}

// The (artifact, version) pair is unique, so inserting an existing pair fails in run with a
// database_exception.
std::int64_t pg_index_store::insert_component(const component_info& info) {
    const auto rows =
        run("INSERT INTO component (artifact, author, version, license, url, cpe) "
            "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
            pg_params()
                .add_text(info.artifact)
                .add_text(info.author)
                .add_text(info.version)
                .add_text(info.license)
                .add_text(info.url)
                .add_text(info.cpe));
    return int_at(rows.get(), 0, 0);
}

std::int64_t pg_index_store::next_file_id() {
    // Ids are drawn from the sequence in blocks, so that file rows can go by COPY and still be
    // known to the snippet rows that name them.
    if (file_ids_.empty()) {
        const auto rows = run(
            "SELECT nextval(pg_get_serial_sequence('file', 'id')) FROM generate_series(1, 1024)");
        // Rows are pushed in reverse, so pop_back hands the ids out in the order the query
        // returned them.
        for (int row = PQntuples(rows.get()) - 1; row >= 0; --row) {
            file_ids_.push_back(int_at(rows.get(), row, 0));
        }
    }
    const std::int64_t id = file_ids_.back();
    file_ids_.pop_back();
    return id;
}

std::int64_t pg_index_store::insert_file(std::int64_t component_id, std::string_view path,
                                         const digest16& md5, std::uint64_t size,
                                         std::string_view license, std::string_view text,
                                         const std::vector<std::uint64_t>& snippets,
                                         const std::vector<bool>& content) {
    // The id is returned before the row reaches the server. The row is sent at the next flush,
    // query or commit.
    const std::int64_t id = next_file_id();
    std::string flags = pack_flags(content);
    // Always written, also when every line counts, so that a new file never reads as old.
    if (flags.empty()) flags.assign(1, '\0');
    std::string& out = pending_files_;
    // Each row begins with its field count as a 2-byte word. The nine fields must follow the
    // column order of the COPY command in flush_files.
    put_be(out, 9, 2);
    copy_field(out, id);
    copy_field(out, component_id);
    copy_field(out, path);
    copy_field(out, std::string_view(reinterpret_cast<const char*>(md5.data()), md5.size()));
    copy_field(out, static_cast<std::int64_t>(size));
    copy_field(out, license);
    copy_field(out, text);
    copy_field(out, pack_snippets(snippets));
    copy_field(out, flags);
    ++pending_count_;
    // Sends the buffered rows once they reach about 16 MiB, so the buffer stays bounded during
    // large imports.
    if (pending_files_.size() >= copy_batch_bytes) flush_files();
    return id;
}

void pg_index_store::flush_files() {
    if (pending_count_ == 0) return;
    // Each batch is a separate COPY stream, so it needs its own header in front.
    const std::string rows = copy_header + pending_files_;
    pending_files_.clear();
    pending_count_ = 0;
    copy(
        "COPY file (id, component, path, md5, size, license, text, snippets, content) "
        "FROM STDIN (FORMAT binary)",
        rows);
}

// Flushes file rows first so every file a snippet row names is already written. Setting imported_
// makes the next commit vacuum. Rows go out in batches of about 16 MiB, each with its own header.
// An empty input sends nothing.
void pg_index_store::insert_snippet_rows(const std::vector<snippet_row>& rows) {
    flush_files();
    imported_ = true;
    std::string data = copy_header;
    const auto send = [&] {
        copy("COPY snippet (hash, file, content) FROM STDIN (FORMAT binary)", data);
        data = copy_header;
    };
    for (const snippet_row& row : rows) {
        put_be(data, 3, 2);
        copy_field(data, static_cast<std::int64_t>(row.hash));
        copy_field(data, row.file);
        // The boolean content flag is a field of length 1 holding a single 0 or 1 byte.
        put_be(data, 1, 4);
        data += row.content ? '\1' : '\0';
        if (data.size() >= copy_batch_bytes) send();
    }
    if (data.size() > copy_header.size()) send();
}

std::vector<std::int64_t> pg_index_store::files_with_digest(const digest16& md5) {
    // The digest is passed as its 16 raw bytes. Rows come back in ascending id order.
    const auto rows = run("SELECT id FROM file WHERE md5 = $1 ORDER BY id",
                          pg_params().add_text(std::string_view(
                              reinterpret_cast<const char*>(md5.data()), md5.size())));
    std::vector<std::int64_t> ids;
    for (int row = 0; row < PQntuples(rows.get()); ++row) ids.push_back(int_at(rows.get(), row, 0));
    return ids;
}

// Looks the hashes up 1000 at a time. A hash is dropped entirely when more than common_limit
// snippet rows carry it, counting rows whether or not they are content. Only content rows are
// returned. With a limit of 100, a hash in 5000 rows counts 101 and is dropped, while one in 100
// rows is kept.
std::vector<snippet_row> pg_index_store::content_rows(const std::vector<std::uint64_t>& hashes,
                                                      std::size_t common_limit) {
    std::vector<snippet_row> rows;
    for (std::size_t first = 0; first < hashes.size(); first += lookup_batch) {
        const std::size_t last = std::min(hashes.size(), first + lookup_batch);
        const std::vector<std::int64_t> batch(hashes.begin() + first, hashes.begin() + last);
        // Each hash is first counted up to one past the limit, so a hash found in a million
        // files costs no more than one in a thousand.
        const auto found =
            run("SELECT s.hash, s.file FROM unnest($1::bigint[]) AS h (hash) "
                "JOIN snippet s ON s.hash = h.hash AND s.content "
                "WHERE (SELECT count(*) FROM (SELECT 1 FROM snippet t WHERE t.hash = h.hash "
                "LIMIT $2) AS c) <= $3",
                pg_params()
                    .add(batch)
                    .add(static_cast<std::int64_t>(common_limit) + 1)
                    .add(static_cast<std::int64_t>(common_limit)));
        for (int row = 0; row < PQntuples(found.get()); ++row) {
            rows.push_back({static_cast<std::uint64_t>(int_at(found.get(), row, 0)),
                            int_at(found.get(), row, 1), true});
        }
    }
    return rows;
}

std::size_t pg_index_store::file_count() {
    // Every partial-match request asks. An exact count reads every row of the table (6 ms at
    // 80,000 files); the planner's figure, exact after the vacuum that ends each import and kept
    // by autovacuum since, costs nothing. It serves only the common-hash cutoff, whose floor
    // decides below 10,000 files, so an estimate is taken only past that.
    const auto rows =
        run("SELECT CASE WHEN c.reltuples > 1e4 THEN c.reltuples::bigint "
            "ELSE (SELECT count(*) FROM file) END FROM pg_class c WHERE c.oid = 'file'::regclass");
    // A reltuples of 10,000 or below, including that of a table not yet analysed, falls back to
    // the exact count.
    return static_cast<std::size_t>(int_at(rows.get(), 0, 0));
}

namespace {

// The columns of a file row and its component, as file() and files() select them.
constexpr const char* file_columns =
    "f.id, f.component, f.path, f.size, f.license, f.snippets, c.artifact, c.author, c.version, "
    "c.license, c.url, c.cpe, f.content FROM file f JOIN component c ON c.id = f.component";

// Reads the columns by position, so the order here must match file_columns: the file fields first,
// then artifact, author, version, license, url and cpe of the component. The content flags are
// unpacked to one per snippet.
stored_file stored_file_at(const PGresult* r, int row) {
    stored_file found;
    found.id = int_at(r, row, 0);
    found.component_id = int_at(r, row, 1);
    found.path = text_at(r, row, 2);
    found.size = static_cast<std::uint64_t>(int_at(r, row, 3));
    found.license = text_at(r, row, 4);
    found.snippets = unpack_snippets(text_at(r, row, 5));
    found.component = {text_at(r, row, 6), text_at(r, row, 7),  text_at(r, row, 8),
                       text_at(r, row, 9), text_at(r, row, 10), text_at(r, row, 11)};
    found.content = unpack_flags(text_at(r, row, 12), found.snippets.size());
    return found;
}

}  // namespace

std::optional<stored_file> pg_index_store::file(std::int64_t id) {
    // The query is built once into a static string, so its c_str stays at one address, which run
    // relies on to name the prepared statement.
    static const std::string sql = std::string("SELECT ") + file_columns + " WHERE f.id = $1";
    const auto rows = run(sql.c_str(), pg_params().add(id));
    if (PQntuples(rows.get()) == 0) return std::nullopt;
    return stored_file_at(rows.get(), 0);
}

// Rows come back in no set order. Ids that name no file are simply absent, and an id given twice
// still yields its row once.
std::vector<stored_file> pg_index_store::files(const std::vector<std::int64_t>& ids) {
    // One round trip for every candidate of a request instead of one each.
    static const std::string sql =
        std::string("SELECT ") + file_columns + " WHERE f.id = ANY ($1::bigint[])";
    const auto rows = run(sql.c_str(), pg_params().add(ids));
    std::vector<stored_file> found;
    found.reserve(static_cast<std::size_t>(PQntuples(rows.get())));
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        found.push_back(stored_file_at(rows.get(), row));
    }
    return found;
}

std::optional<std::string> pg_index_store::file_text(std::int64_t id) {
    const auto rows = run("SELECT text FROM file WHERE id = $1", pg_params().add(id));
    if (PQntuples(rows.get()) == 0) return std::nullopt;
    return text_at(rows.get(), 0, 0);
}

// Insert-or-ignore followed by a read means concurrent nodes all end up with the same key.
std::string pg_index_store::match_key() {
    // Every node that opens the index offers a fresh key; the first one stored stays.
    std::uint8_t fresh[32];
    if (RAND_bytes(fresh, sizeof fresh) != 1) throw database_exception("cannot draw a key");
    run("INSERT INTO server_secret (name, value) VALUES ('match-id', $1) ON CONFLICT DO NOTHING",
        pg_params().add_text(std::string_view(reinterpret_cast<const char*>(fresh), sizeof fresh)));
    const auto rows = run("SELECT value FROM server_secret WHERE name = 'match-id'");
    if (PQntuples(rows.get()) == 0) throw database_exception("the index holds no match id key");
    return text_at(rows.get(), 0, 0);
}

// Matches on token_digest(token); the account table holds only digests, never the token itself.
std::optional<std::int64_t> pg_index_store::account_of(std::string_view token) {
    const auto rows = run("SELECT id FROM account WHERE token_digest = $1",
                          pg_params().add_text(token_digest(token)));
    if (PQntuples(rows.get()) == 0) return std::nullopt;
    return int_at(rows.get(), 0, 0);
}

// True only when a row was inserted. A token that already has an account reports 0 rows and gives
// false.
bool pg_index_store::add_token(std::string_view token) {
    const auto done = run("INSERT INTO account (token_digest) VALUES ($1) ON CONFLICT DO NOTHING",
                          pg_params().add_text(token_digest(token)));
    return std::strcmp(PQcmdTuples(done.get()), "1") == 0;
}

// Deleting the account cascades to its whitelists, their rules and its scores.
bool pg_index_store::remove_token(std::string_view token) {
    const auto done = run("DELETE FROM account WHERE token_digest = $1",
                          pg_params().add_text(token_digest(token)));
    return std::strcmp(PQcmdTuples(done.get()), "1") == 0;
}

// The LEFT JOIN keeps whitelists that have no rules. Sorting by name, which is unique per account,
// keeps each list's rows together, so a change of id starts a new list. Rules are kept in id
// order.
std::vector<whitelist> pg_index_store::whitelists(std::int64_t account) {
    const auto rows =
        run("SELECT w.id, w.name, r.id, r.rule FROM whitelist w "
            "LEFT JOIN whitelist_rule r ON r.whitelist = w.id WHERE w.account = $1 "
            "ORDER BY w.name COLLATE \"C\", r.id",
            pg_params().add(account));
    std::vector<whitelist> lists;
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        const std::int64_t id = int_at(rows.get(), row, 0);
        if (lists.empty() || lists.back().id != id) {
            lists.push_back({id, text_at(rows.get(), row, 1), {}});
        }
        if (!PQgetisnull(rows.get(), row, 2)) {
            lists.back().rules.push_back({int_at(rows.get(), row, 2), text_at(rows.get(), row, 3)});
        }
    }
    return lists;
}

// Inside one transaction, each insert-or-ignore is followed by a select, so the ids come back
// whether the list and rule are new or already existed. Adding the same rule twice returns the
// same pair.
std::pair<std::int64_t, std::int64_t> pg_index_store::add_rule(std::int64_t account,
                                                               std::string_view name,
                                                               std::string_view rule) {
    index_transaction transaction(*this);
    run("INSERT INTO whitelist (account, name) VALUES ($1, $2) ON CONFLICT DO NOTHING",
        pg_params().add(account).add_text(name));
    const auto list = run("SELECT id FROM whitelist WHERE account = $1 AND name = $2",
                          pg_params().add(account).add_text(name));
    const std::int64_t list_id = int_at(list.get(), 0, 0);
    run("INSERT INTO whitelist_rule (whitelist, rule) VALUES ($1, $2) ON CONFLICT DO NOTHING",
        pg_params().add(list_id).add_text(rule));
    const auto added = run("SELECT id FROM whitelist_rule WHERE whitelist = $1 AND rule = $2",
                           pg_params().add(list_id).add_text(rule));
    const std::int64_t rule_id = int_at(added.get(), 0, 0);
    transaction.commit();
    return {list_id, rule_id};
}

// Returns the list id and rule id of the removed rule. The whitelist itself remains even when it
// ends up empty.
std::optional<std::pair<std::int64_t, std::int64_t>> pg_index_store::remove_rule(
    std::int64_t account, std::string_view name, std::string_view rule) {
    const auto removed =
        run("DELETE FROM whitelist_rule r USING whitelist w WHERE r.whitelist = w.id "
            "AND w.account = $1 AND w.name = $2 AND r.rule = $3 RETURNING w.id, r.id",
            pg_params().add(account).add_text(name).add_text(rule));
    if (PQntuples(removed.get()) == 0) return std::nullopt;
    return std::make_pair(int_at(removed.get(), 0, 0), int_at(removed.get(), 0, 1));
}

// Replaces any earlier score for the same account, author and artifact.
void pg_index_store::set_score(std::int64_t account, std::string_view author,
                               std::string_view artifact, std::int64_t score) {
    run("INSERT INTO score (account, author, artifact, score) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (account, author, artifact) DO UPDATE SET score = excluded.score",
        pg_params().add(account).add_text(author).add_text(artifact).add(score));
}

bool pg_index_store::clear_score(std::int64_t account, std::string_view author,
                                 std::string_view artifact) {
    const auto done = run("DELETE FROM score WHERE account = $1 AND author = $2 AND artifact = $3",
                          pg_params().add(account).add_text(author).add_text(artifact));
    return std::strcmp(PQcmdTuples(done.get()), "1") == 0;
}

std::vector<score_entry> pg_index_store::scores(std::int64_t account) {
    // Byte order, as SQLite sorts, whatever the database's collation.
    const auto rows =
        run("SELECT author, artifact, score FROM score WHERE account = $1 "
            "ORDER BY author COLLATE \"C\", artifact COLLATE \"C\"",
            pg_params().add(account));
    std::vector<score_entry> entries;
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        entries.push_back(
            {text_at(rows.get(), row, 0), text_at(rows.get(), row, 1), int_at(rows.get(), row, 2)});
    }
    return entries;
}

// Deleting the CVE first cascades to its criteria, so storing a record again replaces both the
// record and its criteria. The float8 cast gives a NULL score a type.
void pg_index_store::put_cve(const cve_record& record, const std::vector<cpe_criterion>& criteria) {
    run("DELETE FROM cve WHERE id = $1", pg_params().add_text(record.id));
    pg_params values;
    values.add_text(record.id).add_text(record.description);
    if (record.score) {
        values.add(*record.score);
    } else {
        values.add_null();
    }
    values.add_text(record.severity);
    run("INSERT INTO cve (id, description, score, severity) VALUES ($1, $2, $3::float8, $4)",
        values);
    for (const cpe_criterion& c : criteria) {
        run("INSERT INTO cve_criterion (cve, product, criteria, start_including, "
            "start_excluding, end_including, end_excluding) VALUES ($1, $2, $3, $4, $5, $6, $7)",
            pg_params()
                .add_text(record.id)
                .add_text(cpe_product(c.criteria))
                .add_text(c.criteria)
                .add_text(c.start_including)
                .add_text(c.start_excluding)
                .add_text(c.end_including)
                .add_text(c.end_excluding));
    }
}

// The product is lowercased byte by byte before the lookup. The result holds one pair per matching
// criterion, so a CVE with several criteria appears several times, in byte order of id.
std::vector<std::pair<cve_record, cpe_criterion>> pg_index_store::cves_for_product(
    std::string_view product) {
    std::string lower(product);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto rows =
        run("SELECT c.id, c.description, c.score, c.severity, k.criteria, k.start_including, "
            "k.start_excluding, k.end_including, k.end_excluding FROM cve_criterion k "
            "JOIN cve c ON c.id = k.cve WHERE k.product = $1 ORDER BY c.id COLLATE \"C\"",
            pg_params().add_text(lower));
    std::vector<std::pair<cve_record, cpe_criterion>> found;
    const PGresult* r = rows.get();
    for (int row = 0; row < PQntuples(r); ++row) {
        found.emplace_back(cve_record{text_at(r, row, 0), text_at(r, row, 1), real_at(r, row, 2),
                                      text_at(r, row, 3)},
                           cpe_criterion{text_at(r, row, 4), text_at(r, row, 5), text_at(r, row, 6),
                                         text_at(r, row, 7), text_at(r, row, 8)});
    }
    return found;
}

}  // namespace korvex::server
