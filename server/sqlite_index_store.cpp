// The index in one SQLite file.
#include "server/sqlite_index_store.h"

#include "common/log.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace korvex::server {

namespace {

// Hashes per snippet query: large enough that a file of 100,000 lines takes 100 queries, small
// enough that one query's text stays a few kilobytes.
constexpr std::size_t content_batch = 1000;

// Every statement uses IF NOT EXISTS, so running the schema on an existing index changes nothing.
// The snippet table has no foreign key to file, which is why remove_component deletes its rows by
// hand.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS component (
    id INTEGER PRIMARY KEY,
    artifact TEXT NOT NULL, author TEXT NOT NULL, version TEXT NOT NULL,
    license TEXT NOT NULL, url TEXT NOT NULL, cpe TEXT NOT NULL DEFAULT '',
    UNIQUE (artifact, version));
CREATE TABLE IF NOT EXISTS file (
    id INTEGER PRIMARY KEY,
    component INTEGER NOT NULL REFERENCES component (id) ON DELETE CASCADE,
    path TEXT NOT NULL, md5 BLOB NOT NULL, size INTEGER NOT NULL, license TEXT NOT NULL,
    text BLOB NOT NULL, snippets BLOB NOT NULL, content BLOB NOT NULL DEFAULT x'');
CREATE INDEX IF NOT EXISTS file_md5 ON file (md5);
CREATE INDEX IF NOT EXISTS file_component ON file (component);
CREATE TABLE IF NOT EXISTS snippet (
    hash INTEGER NOT NULL, file INTEGER NOT NULL, content INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (hash, file)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS account (id INTEGER PRIMARY KEY, token_digest BLOB NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS whitelist (
    id INTEGER PRIMARY KEY,
    account INTEGER NOT NULL REFERENCES account (id) ON DELETE CASCADE,
    name TEXT NOT NULL, UNIQUE (account, name));
CREATE TABLE IF NOT EXISTS whitelist_rule (
    id INTEGER PRIMARY KEY,
    whitelist INTEGER NOT NULL REFERENCES whitelist (id) ON DELETE CASCADE,
    rule TEXT NOT NULL, UNIQUE (whitelist, rule));
CREATE TABLE IF NOT EXISTS score (
    account INTEGER NOT NULL REFERENCES account (id) ON DELETE CASCADE,
    author TEXT NOT NULL, artifact TEXT NOT NULL, score INTEGER NOT NULL,
    PRIMARY KEY (account, author, artifact));
CREATE TABLE IF NOT EXISTS cve (
    id TEXT PRIMARY KEY, description TEXT NOT NULL, score REAL, severity TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS cve_criterion (
    cve TEXT NOT NULL REFERENCES cve (id) ON DELETE CASCADE,
    product TEXT NOT NULL, criteria TEXT NOT NULL,
    start_including TEXT NOT NULL, start_excluding TEXT NOT NULL,
    end_including TEXT NOT NULL, end_excluding TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS cve_criterion_product ON cve_criterion (product);
CREATE INDEX IF NOT EXISTS cve_criterion_cve ON cve_criterion (cve);
CREATE TABLE IF NOT EXISTS server_secret (name TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS id_mark (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

}  // namespace

namespace {

// A later session must find the file: opening would create an empty database in place of one
// removed while serving.
const std::string& existing_unless_preparing(const std::string& path, bool prepare) {
    struct stat status {};
    // The check runs inside the member initializer, before db_ opens the path in read-write mode,
    // which would otherwise create the missing file.
    if (!prepare && path != ":memory:" && ::stat(path.c_str(), &status) != 0) {
        throw database_exception("the index '" + path + "' is gone");
    }
    return path;
}

}  // namespace

sqlite_index_store::sqlite_index_store(const std::string& path, bool prepare)
    : db_(existing_unless_preparing(path, prepare)) {
    // NORMAL sync is set on every open. The WAL journal mode set when preparing is stored in the
    // file itself, so later sessions inherit it.
    db_.exec("PRAGMA synchronous=NORMAL");
    if (prepare) {
        db_.exec("PRAGMA journal_mode=WAL");
        db_.exec(schema);
        // On a freshly created index the schema already holds the content columns, so upgrade()
        // finds one and returns without changes.
        upgrade();
    }
}

void sqlite_index_store::upgrade() {
    // The content columns came later; adding them with their defaults keeps every stored row
    // and its meaning, and costs no rewrite of the tables.
    auto has_column =
        db_.prepare("SELECT count(*) FROM pragma_table_info('snippet') WHERE name = 'content'");
    // A count query always yields one row, so the step result needs no check.
    has_column.step();
    if (has_column.int_at(0) != 0) return;
    // Both ALTERs share one transaction, so an index never ends up with only one of the two
    // columns.
    sqlite_transaction transaction(db_);
    db_.exec("ALTER TABLE snippet ADD COLUMN content INTEGER NOT NULL DEFAULT 1");
    db_.exec("ALTER TABLE file ADD COLUMN content BLOB NOT NULL DEFAULT x''");
    transaction.commit();
    upgraded_ = true;
    LOG_WARN(
        "upgraded an index from an earlier version: its lines all count as content until "
        "their components are added again");
}

void sqlite_index_store::begin() {
    transaction_ = std::make_unique<sqlite_transaction>(db_);
}

void sqlite_index_store::commit() {
    // If COMMIT throws, transaction_ is kept, and its later destruction rolls the work back.
    transaction_->commit();
    transaction_.reset();
}

void sqlite_index_store::rollback() noexcept {
    transaction_.reset();  // its destructor rolls back what was not committed
}

sqlite_statement& sqlite_index_store::statement(const char* sql) {
    auto found = statements_.find(sql);
    // Each SQL text is prepared on first use and the prepared statement is reused on later calls,
    // so repeated queries skip parsing.
    if (found == statements_.end()) found = statements_.emplace(sql, db_.prepare(sql)).first;
    return found->second;
}

std::optional<std::int64_t> sqlite_index_store::find_component(std::string_view artifact,
                                                               std::string_view version) {
    // UNIQUE (artifact, version) guarantees at most one row.
    statement_scope query(statement("SELECT id FROM component WHERE artifact = ? AND version = ?"));
    query->bind(1, artifact).bind(2, version);
    if (!query->step()) return std::nullopt;
    return query->int_at(0);
}

void sqlite_index_store::remove_component(std::int64_t id) {
    // Match ids name files by number, and SQLite gives the highest numbers out again once their
    // rows are gone: the highest number a removed file had is kept, and new files count on
    // from there, so an id made before the removal can never open another file.
    {
        // Worked example: the files are 1 to 9 and the removed component owns 8 and 9. The mark
        // becomes 9 while max(id) drops to 7, and insert_file then picks max(9, 7) + 1 = 10. A
        // component without files produces no row because of HAVING, and an existing mark only
        // ever rises.
        statement_scope mark(
            statement("INSERT INTO id_mark (name, value) SELECT 'file', max(id) FROM file WHERE "
                      "component = ? "
                      "HAVING max(id) IS NOT NULL "
                      "ON CONFLICT (name) DO UPDATE SET value = max(value, excluded.value)"));
        mark->bind(1, id).run();
    }
    // The rows go in table order, as they came in: deleting them at random would visit every
    // page of a large index many times over.
    std::vector<std::pair<std::uint64_t, std::int64_t>> rows;
    {
        statement_scope files(statement("SELECT id, snippets FROM file WHERE component = ?"));
        files->bind(1, id);
        while (files->step()) {
            const std::int64_t file_id = files->int_at(0);
            for (const std::uint64_t packed : unpack_snippets(files->blob_at(1))) {
                rows.emplace_back(snippet_hash_of(packed), file_id);
            }
        }
    }
    // Sorting by (hash, file) follows the snippet table's primary key order. Duplicates are
    // dropped because a hash repeated within one file is stored as a single row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    auto& remove = statement("DELETE FROM snippet WHERE hash = ? AND file = ?");
    for (const auto& [hash, file] : rows) {
        remove.bind(1, static_cast<std::int64_t>(hash)).bind(2, file).run();
    }
    // With foreign keys on, this delete cascades to the component's file rows, whose snippet rows
    // are already gone.
    statement_scope component(statement("DELETE FROM component WHERE id = ?"));
    component->bind(1, id).run();
}

std::int64_t sqlite_index_store::insert_component(const component_info& info) {
    statement_scope insert(
        statement("INSERT INTO component (artifact, author, version, license, url, cpe) "
                  "VALUES (?, ?, ?, ?, ?, ?)"));
    // A second component with the same artifact and version breaks the UNIQUE constraint, and
    // step() throws.
    insert->bind(1, info.artifact)
        .bind(2, info.author)
        .bind(3, info.version)
        .bind(4, info.license)
        .bind(5, info.url)
        .bind(6, info.cpe)
        .step();
    return db_.last_insert_id();
}

std::int64_t sqlite_index_store::insert_file(std::int64_t component_id, std::string_view path,
                                             const digest16& md5, std::uint64_t size,
                                             std::string_view license, std::string_view text,
                                             const std::vector<std::uint64_t>& snippets,
                                             const std::vector<bool>& content) {
    // The id is max(the mark, the largest live file id) + 1, so ids freed by remove_component are
    // never handed out again.
    statement_scope insert(
        statement("INSERT INTO file (id, component, path, md5, size, license, text, snippets, "
                  "content) VALUES (max(coalesce((SELECT value FROM id_mark WHERE name = 'file'), "
                  "0), coalesce((SELECT max(id) FROM file), 0)) + 1, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const std::string packed = pack_snippets(snippets);
    // Always written, also when every line counts, so that a new file never reads as old.
    std::string flags = pack_flags(content);
    // An empty pack would be the x'' default that upgraded rows carry, so one zero byte marks the
    // file as written with flags.
    if (flags.empty()) flags.assign(1, '\0');
    insert->bind(1, component_id)
        .bind(2, path)
        .bind_blob(3, md5.data(), md5.size())
        .bind(4, static_cast<std::int64_t>(size))
        .bind(5, license)
        .bind_blob(6, text.data(), text.size())
        .bind_blob(7, packed.data(), packed.size())
        .bind_blob(8, flags.data(), flags.size())
        .step();
    return db_.last_insert_id();
}

void sqlite_index_store::insert_snippet_rows(const std::vector<snippet_row>& rows) {
    auto& insert =
        statement("INSERT OR IGNORE INTO snippet (hash, file, content) VALUES (?, ?, ?)");
    for (const snippet_row& row : rows) {
        // INSERT OR IGNORE skips a (hash, file) pair already present, so a hash repeated in the
        // same file keeps one row carrying its first content flag.
        insert.bind(1, static_cast<std::int64_t>(row.hash))
            .bind(2, row.file)
            .bind(3, std::int64_t{row.content ? 1 : 0})
            .run();
    }
}

std::vector<std::int64_t> sqlite_index_store::files_with_digest(const digest16& md5) {
    // Rows come in ascending id order, found through the file_md5 index.
    statement_scope query(statement("SELECT id FROM file WHERE md5 = ? ORDER BY id"));
    query->bind_blob(1, md5.data(), md5.size());
    std::vector<std::int64_t> ids;
    while (query->step()) ids.push_back(query->int_at(0));
    return ids;
}

std::vector<snippet_row> sqlite_index_store::content_rows(const std::vector<std::uint64_t>& hashes,
                                                          std::size_t common_limit) {
    // The hashes go in as one JSON array per batch. Each is first counted up to one past the
    // limit, so a hash found in a million files costs no more than one in a thousand.
    statement_scope query(
        statement("SELECT hash, file FROM snippet WHERE content = 1 AND hash IN ("
                  "SELECT j.value FROM json_each(?1) j WHERE (SELECT count(*) FROM "
                  "(SELECT 1 FROM snippet t WHERE t.hash = j.value LIMIT ?2)) <= ?3)"));
    std::vector<snippet_row> rows;
    // Worked example: 2500 hashes give three queries, covering hashes 0 to 999, 1000 to 1999 and
    // 2000 to 2499. With common_limit 50, each hash's count stops at 51 rows and the hash is kept
    // only when the count is at most 50.
    for (std::size_t first = 0; first < hashes.size(); first += content_batch) {
        const std::size_t last = std::min(hashes.size(), first + content_batch);
        std::string batch = "[";
        for (std::size_t i = first; i < last; ++i) {
            if (i != first) batch += ',';
            // The hashes are written as decimal numbers in a JSON array, which json_each unpacks
            // one value per row.
            batch += std::to_string(hashes[i]);
        }
        batch += ']';
        query->bind(1, batch)
            .bind(2, static_cast<std::int64_t>(common_limit) + 1)
            .bind(3, static_cast<std::int64_t>(common_limit));
        while (query->step()) {
            rows.push_back({static_cast<std::uint64_t>(query->int_at(0)), query->int_at(1), true});
        }
        // The reset rewinds the query and clears its bindings before the next batch binds all
        // three parameters again.
        query->reset();
    }
    return rows;
}

std::size_t sqlite_index_store::file_count() {
    statement_scope query(statement("SELECT count(*) FROM file"));
    query->step();
    return static_cast<std::size_t>(query->int_at(0));
}

std::optional<stored_file> sqlite_index_store::file(std::int64_t id) {
    statement_scope query(statement(
        "SELECT f.component, f.path, f.size, f.license, f.snippets, c.artifact, c.author, "
        "c.version, c.license, c.url, c.cpe, f.content FROM file f "
        "JOIN component c ON c.id = f.component WHERE f.id = ?"));
    query->bind(1, id);
    if (!query->step()) return std::nullopt;
    stored_file found;
    found.id = id;
    found.component_id = query->int_at(0);
    found.path = query->text_at(1);
    found.size = static_cast<std::uint64_t>(query->int_at(2));
    found.license = query->text_at(3);
    found.snippets = unpack_snippets(query->blob_at(4));
    // The flags are unpacked against the snippet count, so both vectors describe the same lines.
    found.content = unpack_flags(query->blob_at(11), found.snippets.size());
    found.component = {query->text_at(5), query->text_at(6), query->text_at(7),
                       query->text_at(8), query->text_at(9), query->text_at(10)};
    return found;
}

std::optional<std::string> sqlite_index_store::file_text(std::int64_t id) {
    statement_scope query(statement("SELECT text FROM file WHERE id = ?"));
    query->bind(1, id);
    if (!query->step()) return std::nullopt;
    return std::string(query->blob_at(0));
}

std::string sqlite_index_store::match_key() {
    // Every node that opens the index offers a fresh key; the first one stored stays.
    std::uint8_t fresh[32];
    // Each call draws 32 random bytes even when a key is already stored, and a failing generator
    // throws before the database is touched.
    if (RAND_bytes(fresh, sizeof fresh) != 1) throw database_exception("cannot draw a key");
    {
        statement_scope insert(
            statement("INSERT OR IGNORE INTO server_secret (name, value) VALUES ('match-id', ?)"));
        // INSERT OR IGNORE keeps the first key ever stored, so every node that shares the file
        // reads the same key back.
        insert->bind_blob(1, fresh, sizeof fresh).step();
    }
    statement_scope query(statement("SELECT value FROM server_secret WHERE name = 'match-id'"));
    if (!query->step()) throw database_exception("the index holds no match id key");
    return std::string(query->blob_at(0));
}

std::optional<std::int64_t> sqlite_index_store::account_of(std::string_view token) {
    statement_scope query(statement("SELECT id FROM account WHERE token_digest = ?"));
    // Only a digest of the token is stored or compared, never the token itself.
    const std::string digest = token_digest(token);
    query->bind_blob(1, digest.data(), digest.size());
    if (!query->step()) return std::nullopt;
    return query->int_at(0);
}

bool sqlite_index_store::add_token(std::string_view token) {
    statement_scope insert(statement("INSERT OR IGNORE INTO account (token_digest) VALUES (?)"));
    const std::string digest = token_digest(token);
    insert->bind_blob(1, digest.data(), digest.size()).step();
    // The result is false when the digest already exists, because the insert was ignored and
    // changed no row.
    return db_.changes() == 1;
}

bool sqlite_index_store::remove_token(std::string_view token) {
    statement_scope remove(statement("DELETE FROM account WHERE token_digest = ?"));
    const std::string digest = token_digest(token);
    remove->bind_blob(1, digest.data(), digest.size()).step();
    // The result is false for an unknown token. With foreign keys on, removing the account also
    // cascades to its whitelists, rules and scores.
    return db_.changes() == 1;
}

std::vector<whitelist> sqlite_index_store::whitelists(std::int64_t account) {
    std::vector<whitelist> lists;
    {
        statement_scope query(
            statement("SELECT id, name FROM whitelist WHERE account = ? ORDER BY name"));
        query->bind(1, account);
        while (query->step()) lists.push_back({query->int_at(0), query->text_at(1), {}});
    }
    statement_scope rules(
        statement("SELECT id, rule FROM whitelist_rule WHERE whitelist = ? ORDER BY id"));
    for (whitelist& list : lists) {
        rules->bind(1, list.id);
        while (rules->step()) list.rules.push_back({rules->int_at(0), rules->text_at(1)});
        // The rules query is rewound and its binding cleared so it can be bound again for the next
        // list.
        rules->reset();
    }
    return lists;
}

std::pair<std::int64_t, std::int64_t> sqlite_index_store::add_rule(std::int64_t account,
                                                                   std::string_view name,
                                                                   std::string_view rule) {
    // The transaction keeps each insert together with the lookup that follows it. Because both
    // inserts are OR IGNORE, adding an existing list or rule returns the ids it already has.
    sqlite_transaction transaction(db_);
    {
        statement_scope insert(
            statement("INSERT OR IGNORE INTO whitelist (account, name) VALUES (?, ?)"));
        insert->bind(1, account).bind(2, name).step();
    }
    std::int64_t list_id = 0;
    {
        statement_scope query(statement("SELECT id FROM whitelist WHERE account = ? AND name = ?"));
        query->bind(1, account).bind(2, name).step();
        list_id = query->int_at(0);
    }
    {
        statement_scope insert(
            statement("INSERT OR IGNORE INTO whitelist_rule (whitelist, rule) VALUES (?, ?)"));
        insert->bind(1, list_id).bind(2, rule).step();
    }
    statement_scope query(
        statement("SELECT id FROM whitelist_rule WHERE whitelist = ? AND rule = ?"));
    query->bind(1, list_id).bind(2, rule).step();
    const std::int64_t rule_id = query->int_at(0);
    transaction.commit();
    return {list_id, rule_id};
}

std::optional<std::pair<std::int64_t, std::int64_t>> sqlite_index_store::remove_rule(
    std::int64_t account, std::string_view name, std::string_view rule) {
    const auto list = find_whitelist(account, name);
    if (!list) return std::nullopt;
    // UNIQUE (whitelist, rule) allows at most one entry to match. The returned pair holds the list
    // id and the removed rule's id.
    for (const whitelist_rule& entry : list->rules) {
        if (entry.rule != rule) continue;
        statement_scope remove(statement("DELETE FROM whitelist_rule WHERE id = ?"));
        remove->bind(1, entry.id).step();
        return std::make_pair(list->id, entry.id);
    }
    return std::nullopt;
}

void sqlite_index_store::set_score(std::int64_t account, std::string_view author,
                                   std::string_view artifact, std::int64_t score) {
    statement_scope upsert(
        statement("INSERT INTO score (account, author, artifact, score) VALUES (?, ?, ?, ?) "
                  "ON CONFLICT (account, author, artifact) DO UPDATE SET score = excluded.score"));
    upsert->bind(1, account).bind(2, author).bind(3, artifact).bind(4, score).step();
}

bool sqlite_index_store::clear_score(std::int64_t account, std::string_view author,
                                     std::string_view artifact) {
    statement_scope remove(
        statement("DELETE FROM score WHERE account = ? AND author = ? AND artifact = ?"));
    remove->bind(1, account).bind(2, author).bind(3, artifact).step();
    // The result is false when no score was stored for that key.
    return db_.changes() == 1;
}

std::vector<score_entry> sqlite_index_store::scores(std::int64_t account) {
    statement_scope query(statement(
        "SELECT author, artifact, score FROM score WHERE account = ? ORDER BY author, artifact"));
    query->bind(1, account);
    std::vector<score_entry> entries;
    while (query->step())
        entries.push_back({query->text_at(0), query->text_at(1), query->int_at(2)});
    return entries;
}

void sqlite_index_store::put_cve(const cve_record& record,
                                 const std::vector<cpe_criterion>& criteria) {
    {
        // Deleting the old record first makes this a full replace: the cascade also drops its old
        // criteria, so a re-import leaves no stale rows.
        statement_scope remove(statement("DELETE FROM cve WHERE id = ?"));
        remove->bind(1, record.id).step();
    }
    {
        statement_scope insert(
            statement("INSERT INTO cve (id, description, score, severity) VALUES (?, ?, ?, ?)"));
        insert->bind(1, record.id).bind(2, record.description).bind(4, record.severity);
        // Without a score, parameter 3 is left unbound, and SQLite reads an unbound parameter as
        // NULL, which the nullable score column accepts.
        if (record.score) insert->bind_real(3, *record.score);
        insert->step();
    }
    statement_scope insert(statement(
        "INSERT INTO cve_criterion (cve, product, criteria, start_including, start_excluding, "
        "end_including, end_excluding) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const cpe_criterion& c : criteria) {
        insert->bind(1, record.id)
            .bind(2, cpe_product(c.criteria))
            .bind(3, c.criteria)
            .bind(4, c.start_including)
            .bind(5, c.start_excluding)
            .bind(6, c.end_including)
            .bind(7, c.end_excluding)
            .step();
        // Clearing between rows makes each criterion bind all seven values afresh.
        insert->reset();
    }
}

std::vector<std::pair<cve_record, cpe_criterion>> sqlite_index_store::cves_for_product(
    std::string_view product) {
    statement_scope query(
        statement("SELECT c.id, c.description, c.score, c.severity, k.criteria, k.start_including, "
                  "k.start_excluding, k.end_including, k.end_excluding FROM cve_criterion k "
                  "JOIN cve c ON c.id = k.cve WHERE k.product = ? ORDER BY c.id"));
    std::string lower(product);
    // The product is lowercased before the lookup, because the column compares case-sensitively
    // under SQLite's default collation.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    query->bind(1, lower);
    std::vector<std::pair<cve_record, cpe_criterion>> found;
    while (query->step()) {
        cve_record record{query->text_at(0), query->text_at(1), std::nullopt, query->text_at(3)};
        if (!query->is_null(2)) record.score = query->real_at(2);
        found.emplace_back(std::move(record),
                           cpe_criterion{query->text_at(4), query->text_at(5), query->text_at(6),
                                         query->text_at(7), query->text_at(8)});
    }
    return found;
}

void require_sqlite_index(const std::string& path) {
    struct stat status {};
    // Directories and missing paths are rejected before anything opens the file.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw base_exception("no index database at '" + path +
                             "': create one with 'add' or 'token add'");
    }
    const auto tables = [](sqlite_db& db) {
        std::set<std::string> names;
        sqlite_statement query = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        while (query.step()) names.insert(query.text_at(0));
        return names;
    };
    std::set<std::string> found;
    try {
        // Opening read-only means this check can never create the file.
        sqlite_db db(path, true);
        found = tables(db);
    } catch (const database_exception&) {
        // Not an SQLite file: reported below as an index without its tables.
    }
    // Every table that an in-memory store holds must be present. Extra tables in the file are
    // allowed.
    sqlite_index_store fresh(":memory:");
    for (const std::string& table : tables(fresh.db())) {
        // A file that is not SQLite leaves found empty, so the first expected table is reported as
        // missing.
        if (found.count(table) == 0) {
            throw base_exception("'" + path + "' is not a korvex index: it has no table '" + table +
                                 "'");
        }
    }
}

}  // namespace korvex::server
