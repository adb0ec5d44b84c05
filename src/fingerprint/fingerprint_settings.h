// What fingerprinting a file depends on, resolved once on the main thread before any worker
// starts; workers only read it.
#pragma once

#include <cstdint>

namespace korvex {

struct fingerprint_settings {
    // Files above this many bytes are streamed and only their whole-file digest is sent; a
    // negative limit arrives as a huge unsigned one, so nothing counts as above it.
    std::int64_t max_file_length = 524288;
    // A symbolic link is fingerprinted as its target; otherwise it fails as skipped.
    bool follow_symlinks = false;
    // A file holding a zero byte fails as binary instead of sending its digest.
    bool skip_binaries = false;
    // Only the whole-file digest is sent, no snippet hashes.
    bool full_file_only = false;
};

}  // namespace korvex
