// Answer lines as korvex-server writes them, and file events built from them, for report tests.
#pragma once

#include "report/scan_results.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <string>

namespace korvex::report::test {

// Fields of one answer object that tests vary. The defaults describe a partial match of one
// component, so a test sets only the members that matter to it.
struct answer_fields {
    std::string match = "partial";
    std::string artifact = "libsample";
    std::string version = "2.1";
    std::string author = "Sample Authors";
    std::string license = "Zlib";
    std::string url = "https://github.com/sample/libsample";
    std::string file_license = "";  // empty: the component's licence
    int hits = 20;
    std::string lines = "11-30";
    // Null means the answer carries no "cve" or "cve_info" members. Otherwise it is an array of
    // records, each needing an "id".
    nlohmann::ordered_json cve_info = nullptr;
    bool whitelisted = false;
};

// One answer object in the member order of the reference server.
inline std::string answer_line(const answer_fields& fields) {
    // ordered_json keeps insertion order, so dump() writes the members in exactly this order.
    // "file-license" falls back to the component licence when file_license is empty. A full match
    // always writes "all" as its lines, whatever fields.lines holds.
    nlohmann::ordered_json object{
        {"match", fields.match},
        {"mid", "m0123456789"},
        {"artifact", fields.artifact},
        {"license", fields.license},
        {"url", fields.url},
        {"author", fields.author},
        {"version", fields.version},
        {"size", 4096},
        {"hits", fields.hits},
        {"score", 0},
        {"file", "src/lib.c"},
        {"file-license", fields.file_license.empty() ? fields.license : fields.file_license},
        {"lines", fields.match == "full" ? "all" : fields.lines},
    };
    // The whitelist members come after the fixed ones and have constant values.
    if (fields.whitelisted) {
        object["wid"] = 1;
        object["rid"] = 2;
    }
    // "cve" lists the ids in the same order as cve_info. For example, one cve("CVE-9", ...) record
    // gives "cve":["CVE-9"].
    if (!fields.cve_info.is_null()) {
        nlohmann::ordered_json ids = nlohmann::ordered_json::array();
        for (const auto& entry : fields.cve_info) ids.push_back(entry["id"]);
        object["cve"] = ids;
        object["cve_info"] = fields.cve_info;
    }
    return object.dump();
}

// A vulnerability record as the answer's cve_info holds it; the description is just the id
// followed by " text".
inline nlohmann::ordered_json cve(const std::string& id, const std::string& severity,
                                  double score) {
    return {{"id", id}, {"severity", severity}, {"score", score}, {"description", id + " text"}};
}

// An answered file with digests derived from its index, so that each is distinct and well formed.
inline file_event answered(const std::string& path, const std::string& answer, int index = 0) {
    // The index sets every digest and the size. Index 0 gives MD5 and SHA-1 values of 1 in
    // lowercase hex, zero-padded to 32 and 40 digits, and size 1000. Two calls with the default
    // index therefore share digests.
    file_event event;
    event.path = path;
    event.state = file_state::answered;
    event.answer = answer;
    event.md5 = fmt::format("{:032x}", index + 1);
    event.sha1 = fmt::format("{:040x}", index + 1);
    event.size = 1000 + index;
    event.fingerprinted = true;
    return event;
}

// Sets only path, state and reason. Answer, digests and size stay at the file_event defaults.
inline file_event not_answered(const std::string& path, file_state state,
                               const std::string& reason) {
    file_event event;
    event.path = path;
    event.state = state;
    event.reason = reason;
    return event;
}

}  // namespace korvex::report::test
