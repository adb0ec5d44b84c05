// Known vulnerabilities: reading the NVD JSON 2.0 feed into the index, and matching CPE names
// against the vulnerable configurations it lists.
#pragma once

#include "common/base_exception.h"
#include "server/index_store.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvex::server {

class cve_feed_exception : public base_exception {
  public:
    explicit cve_feed_exception(const std::string& reason)
        : base_exception("invalid vulnerability feed: " + reason) {}
};

struct import_counts {
    std::size_t vulnerabilities = 0;
    std::size_t criteria = 0;
};

// Reads the feed text and stores every record in one transaction; a record seen before is
// replaced. Only criteria marked vulnerable are kept.
import_counts import_cve_feed(index_store& store, std::string_view feed_json);

// -1, 0 or 1: dotted versions compared part by part, numerically where both parts are numbers.
int compare_versions(std::string_view a, std::string_view b);

// True when the CPE name `name` (missing trailing parts count as "*") falls under the
// criterion: every part equal ignoring case or "*" on either side, and the version inside the
// criterion's range when it gives one.
bool cpe_matches(const cpe_criterion& criterion, std::string_view name);

// The records that concern the CPE name, each once, in id order.
std::vector<cve_record> cves_for_cpe(index_store& store, std::string_view name);

}  // namespace korvex::server
