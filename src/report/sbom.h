// Software bills of materials of a scan: CycloneDX 1.6 JSON and SPDX 2.3 JSON, built from the
// scan's results, and the helpers they share (package URLs, licence expressions, identifiers).
// Pure functions of their arguments, except random_uuid and utc_timestamp.
#pragma once

#include "report/scan_results.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace korvex::report {

// What a document says about itself; made by the caller so that tests can fix it.
struct sbom_context {
    std::string tool_name;
    std::string tool_version;
    std::string project_name;  // the scanned project, the document's subject
    std::string timestamp;     // ISO 8601 in UTC, e.g. 2026-12-15T10:00:00Z
    std::string uuid;          // a random UUID in lower-case text form
};

// A fresh random (version 4) UUID in lower-case text form.
std::string random_uuid();
// The time in ISO 8601 form in UTC with seconds, e.g. 2026-12-15T10:00:00Z.
std::string utc_timestamp(std::time_t when);

// The package URL of a component when its url names it beyond doubt: a repository on a known
// code host (pkg:github, pkg:gitlab, pkg:bitbucket) or a package page of a known registry
// (pkg:npm, pkg:pypi, pkg:cargo); nullopt for any other url.
std::optional<std::string> package_url(const std::string& url, const std::string& version);

// Whether the text is an SPDX licence expression in form (identifiers joined by AND, OR and
// WITH, with parentheses); the identifiers themselves are not checked against the licence list.
bool is_license_expression(const std::string& text);

// The confidence (0 to 1) that a match identifies its component: 1 for a whole-file match, else
// the matched share the answer states, else a measure that grows with the number of hits.
double match_confidence(const file_match& match);

// A document as the text of its file: indented by two, bytes that are not UTF-8 replaced (a file
// name need not be valid UTF-8, a JSON document must), a line end at the end.
std::string document_text(const nlohmann::ordered_json& document);

nlohmann::ordered_json cyclonedx_document(const scan_results& results, const sbom_context& context);
nlohmann::ordered_json spdx_document(const scan_results& results, const sbom_context& context);

}  // namespace korvex::report
