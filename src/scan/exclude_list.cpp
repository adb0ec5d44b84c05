// The exclusion test of the walk.
#include "scan/exclude_list.h"

#include <boost/filesystem/operations.hpp>

namespace korvex {

bool exclude_list::is_excluded(const std::string& path) const {
    // With nothing to exclude the walk pays no extra status call.
    if (empty()) return false;
    // A missing path tests as itself; any other status failure propagates.
    const bool directory = boost::filesystem::is_directory(boost::filesystem::status(path));
    const std::string tested = directory ? path + "/" : path;
    for (const std::string& dir : dirs) {
        if (tested.find(dir) != std::string::npos) return true;
    }
    for (const exclude_pattern& pattern : patterns) {
        if (std::regex_search(tested, pattern.expression)) return true;
    }
    return false;
}

}  // namespace korvex
