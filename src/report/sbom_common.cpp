// What the two bill-of-materials formats share: identifiers, times, package URLs, licences.
#include "report/sbom.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace korvex::report {

namespace {

bool unreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_' || c == '~';
}

// Percent-encoding of a package URL component.
std::string purl_encoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Each byte outside the unreserved set becomes % and two upper-case hex digits, high nibble
    // first: a space gives %20, '@' gives %40, '/' gives %2F.
    for (const unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Goes through unsigned char because passing a negative char to std::tolower is undefined; the
// text arrives by value, so the caller's string is untouched.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Splits on '/' and drops empty pieces, so leading, doubled and trailing slashes vanish: "a//b/"
// gives {"a", "b"} and "" gives nothing.
std::vector<std::string> path_parts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A known place that names packages in its paths: the host, the path before the name, the
// package URL type, whether a namespace (owner) precedes the name, and whether names compare
// without regard to case there.
struct purl_source {
    const char* host;
    const char* prefix;
    const char* type;
    bool has_namespace;
    bool case_insensitive;
};

// No host appears twice, so package_url acts on the first entry whose host and path prefix fit; an
// empty prefix fits any path.
constexpr purl_source purl_sources[] = {
    {"github.com", "", "github", true, true},
    {"gitlab.com", "", "gitlab", true, false},
    {"bitbucket.org", "", "bitbucket", true, true},
    {"www.npmjs.com", "package/", "npm", false, false},
    {"npmjs.com", "package/", "npm", false, false},
    {"pypi.org", "project/", "pypi", false, true},
    {"crates.io", "crates/", "cargo", false, false},
};

}  // namespace

std::string random_uuid() {
    uuid_t raw;
    uuid_generate_random(raw);
    char text[37];
    uuid_unparse_lower(raw, text);
    return text;
}

std::string utc_timestamp(std::time_t when) {
    std::tm parts{};
    // gmtime_r fills the caller's struct instead of the static one std::gmtime shares; the
    // formatted text is 20 characters, within the buffer.
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<std::string> package_url(const std::string& url, const std::string& version) {
    std::string rest;
    // The scheme compares without regard to case; rest stays empty when neither scheme fits or
    // nothing follows it.
    for (const char* scheme : {"https://", "http://"}) {
        if (lower(url.substr(0, std::string(scheme).size())) == scheme) {
            rest = url.substr(std::string(scheme).size());
        }
    }
    if (rest.empty()) return std::nullopt;
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string host = lower(rest.substr(0, slash));
    const std::string path = rest.substr(slash + 1);
    for (const purl_source& source : purl_sources) {
        if (host != source.host || path.rfind(source.prefix, 0) != 0) continue;
        auto parts = path_parts(path.substr(std::string(source.prefix).size()));
        // A scoped npm package is "@scope/name".
        const bool scoped = !parts.empty() && parts[0].size() > 1 && parts[0][0] == '@';
        const std::size_t needed = source.has_namespace || scoped ? 2 : 1;
        if (parts.size() < needed) return std::nullopt;
        std::string name = parts[needed - 1];
        // Only owner/name hosts drop a .git suffix, and only when a name precedes it, so a name of
        // just ".git" stays.
        if (source.has_namespace && name.size() > 4 && name.substr(name.size() - 4) == ".git") {
            name.resize(name.size() - 4);
        }
        std::string space = needed == 2 ? parts[0] : std::string();
        if (source.case_insensitive) {
            name = lower(name);
            space = lower(space);
        }
        // pypi.org/project/Foo_Bar becomes pkg:pypi/foo-bar: lowered first, then underscores
        // turned to hyphens.
        if (std::string(source.type) == "pypi") std::replace(name.begin(), name.end(), '_', '-');
        std::string purl = std::string("pkg:") + source.type + "/";
        if (!space.empty()) purl += purl_encoded(space) + "/";
        purl += purl_encoded(name);
        if (!version.empty()) purl += "@" + purl_encoded(version);
        return purl;
    }
    return std::nullopt;
}

bool is_license_expression(const std::string& text) {
    // Tokens: "(", ")", and words; a word is an operator or a licence identifier.
    std::vector<std::string> tokens;
    std::string word;
    // The added space flushes the last word, so "MIT" yields one token.
    for (const char c : text + " ") {
        if (c == '(' || c == ')' || c == ' ') {
            if (!word.empty()) tokens.push_back(word);
            word.clear();
            if (c != ' ') tokens.emplace_back(1, c);
        } else {
            word += c;
        }
    }
    const auto identifier = [](const std::string& token) {
        if (token == "AND" || token == "OR" || token == "WITH") return false;
        return std::all_of(token.begin(), token.end(), [](unsigned char c) {
            return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '+' || c == ':';
        });
    };
    // The grammar: operand (operator operand)*, an operand an identifier or a parenthesised
    // expression.
    int depth = 0;
    bool want_operand = true;
    // "(MIT OR Apache-2.0) AND BSD-3-Clause": "(" raises depth to 1, MIT, OR, Apache-2.0, ")"
    // lowers it to 0, AND, BSD-3-Clause; it ends wanting no operand at depth 0 and passes. "MIT
    // AND" ends wanting an operand and "(MIT" ends at depth 1, so both fail. WITH is taken as one
    // more binary operator.
    for (const std::string& token : tokens) {
        if (want_operand) {
            if (token == "(") {
                ++depth;
            } else if (identifier(token) && token != ")") {
                want_operand = false;
            } else {
                return false;
            }
        } else if (token == ")") {
            if (--depth < 0) return false;
        } else if (token == "AND" || token == "OR" || token == "WITH") {
            want_operand = true;
        } else {
            return false;
        }
    }
    return !tokens.empty() && !want_operand && depth == 0;
}

std::string document_text(const nlohmann::ordered_json& document) {
    // Indent 2 with spaces, ensure_ascii off so non-ASCII text stays UTF-8, and the replace
    // handler turning invalid UTF-8 bytes into U+FFFD instead of throwing.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

double match_confidence(const file_match& match) {
    if (match.kind == match_kind::full) return 1.0;
    if (!match.matched.empty()) {
        char* end = nullptr;
        // A leading number in matched is read as a percent: "85%" gives 0.85, "150" is capped at
        // 1.0; text with no leading number, or a negative one, falls through to the hit count.
        const double percent = std::strtod(match.matched.c_str(), &end);
        if (end != match.matched.c_str() && percent >= 0) return std::min(percent, 100.0) / 100;
    }
    // Each shared snippet is further evidence; only a whole-file digest makes it certain.
    const double hits = static_cast<double>(std::max<std::int64_t>(match.hits, 0));
    // hits / (hits + 5): 5 hits give 0.5, 20 give 0.8, and the 0.95 cap is reached at 95; no hits
    // or a negative count give 0.
    return std::min(0.95, hits / (hits + 5.0));
}

}  // namespace korvex::report
