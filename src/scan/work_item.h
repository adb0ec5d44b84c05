// One unit of work for a scan worker: a file, a ready payload, a no-match probe, or stop.
#pragma once

#include <optional>
#include <string>

namespace korvex {

enum class work_kind : int { data = 0, nomatch = 1, stop = 2 };

struct work_item {
    work_kind kind = work_kind::data;
    // For data: the file's path string, or a label when a ready payload is given.
    std::string name;
    // For data: a ready encoded fingerprint, sent as it stands; absent means read the file.
    std::optional<std::string> payload;
};

}  // namespace korvex
