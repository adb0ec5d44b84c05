// The index interface: choosing a backend and the row encodings both backends share.
#include "server/index_store.h"

#include "server/pg_index_store.h"
#include "server/sqlite_index_store.h"

#include <openssl/evp.h>

#include <regex>

namespace korvex::server {

bool names_postgresql(std::string_view location) {
    // A path that happens to hold "=" stays a path: only libpq's own keywords make a string a
    // connection string.
    static const std::regex keywords(
        R"(^\s*(host|hostaddr|port|dbname|user|password|passfile|service|sslmode|connect_timeout|)"
        R"(application_name|options|target_session_attrs)\s*=)");
    const auto starts = [&](std::string_view prefix) {
        return location.substr(0, prefix.size()) == prefix;
    };
    return starts("postgresql://") || starts("postgres://") ||
           std::regex_search(location.begin(), location.end(), keywords);
}

std::unique_ptr<index_store> open_index(const std::string& location, bool prepare) {
    if (names_postgresql(location)) return std::make_unique<pg_index_store>(location, prepare);
    return std::make_unique<sqlite_index_store>(location, prepare);
}

void require_index(const std::string& location) {
    if (!names_postgresql(location)) return require_sqlite_index(location);
    // A database without the index's tables fails this query.
    open_index(location, false)->file_count();
}

std::vector<stored_file> index_store::files(const std::vector<std::int64_t>& ids) {
    std::vector<stored_file> found;
    found.reserve(ids.size());
    for (const std::int64_t id : ids) {
        if (std::optional<stored_file> one = file(id)) found.push_back(std::move(*one));
    }
    return found;
}

std::string token_digest(std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw database_exception("cannot digest a token");
    }
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string pack_snippets(const std::vector<std::uint64_t>& snippets) {
    std::string bytes(snippets.size() * 8, '\0');
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        for (int b = 0; b < 8; ++b) bytes[8 * i + b] = static_cast<char>(snippets[i] >> (8 * b));
    }
    return bytes;
}

std::vector<std::uint64_t> unpack_snippets(std::string_view bytes) {
    std::vector<std::uint64_t> snippets(bytes.size() / 8);
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        std::uint64_t value = 0;
        for (int b = 7; b >= 0; --b)
            value = value << 8 | static_cast<std::uint8_t>(bytes[8 * i + b]);
        snippets[i] = value;
    }
    return snippets;
}

// One bit per snippet, lowest bit first; an empty blob (an index from before) reads as "every
// line carries content", so old indexes answer as they did.
std::string pack_flags(const std::vector<bool>& flags) {
    std::string bytes((flags.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i]) bytes[i / 8] = static_cast<char>(bytes[i / 8] | 1 << (i % 8));
    }
    return bytes;
}

std::vector<bool> unpack_flags(std::string_view bytes, std::size_t count) {
    if (bytes.empty()) return std::vector<bool>(count, true);
    std::vector<bool> flags(count);
    for (std::size_t i = 0; i < count && i / 8 < bytes.size(); ++i) {
        flags[i] = (static_cast<std::uint8_t>(bytes[i / 8]) >> (i % 8) & 1) != 0;
    }
    return flags;
}

// The product part of a CPE 2.3 name ("cpe:2.3:part:vendor:product:..."), lower-cased.
std::string cpe_product(std::string_view criteria) {
    std::size_t start = 0;
    for (int field = 0; field < 4; ++field) {
        const std::size_t colon = criteria.find(':', start);
        if (colon == std::string_view::npos) return {};
        start = colon + 1;
    }
    std::string product(criteria.substr(start, criteria.find(':', start) - start));
    for (char& c : product) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return product;
}

std::optional<whitelist> index_store::find_whitelist(std::int64_t account, std::string_view name) {
    for (whitelist& list : whitelists(account)) {
        if (list.name == name) return std::move(list);
    }
    return std::nullopt;
}

}  // namespace korvex::server
