// What a scan reads while it runs, resolved once on the main thread before any worker starts;
// workers only read it.
#pragma once

#include "common/output_settings.h"
#include "fingerprint/fingerprint_settings.h"
#include "scan/exclude_list.h"
#include "web/scan_query.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

struct scan_settings {
    // Workers asked for; scan_thread_count decides how many start. A negative number given by
    // the user arrives as a huge unsigned one and is capped there.
    std::uint64_t threads = 1;
    // Each match is printed as its component and matched lines (fetched from the server) instead
    // of the answer; one worker keeps the blocks in queue order.
    bool grep = false;
    // The text that opens each matched line of a fetched source.
    std::string marker = "==>";
    // The paths the walk leaves out.
    exclude_list excludes;
    // Extensions (with their dot) whose markup tags are stripped before hashing.
    std::vector<std::string> strip_tags;
    // Its follow_symlinks also rules the walk: a link is entered or queued only when it would be
    // fingerprinted as its target, so the two can never disagree.
    fingerprint_settings fingerprinting;
    scan_query query;
    output_settings output;
};

}  // namespace korvex
