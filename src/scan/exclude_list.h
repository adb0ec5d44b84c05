// The paths a scan leaves out: plain directory texts and regular-expression patterns.
#pragma once

#include "common/base_exception.h"

#include <regex>
#include <string>
#include <vector>

namespace korvex {

struct exclude_pattern {
    std::string text;
    std::regex expression;
};

class exclude_list {
  public:
    class exclude_file_not_found : public base_exception {
      public:
        explicit exclude_file_not_found(const std::string& file)
            : base_exception("exclude file not found: " + file) {}
    };

    // Appends "/" unless the text already ends in one.
    void add_dir(std::string dir);
    // Compiles the pattern (ECMAScript); an invalid one raises std::regex_error.
    void add_pattern(const std::string& pattern);
    // One pattern per line; empty lines and lines starting with "#" are skipped.
    void load_file(const std::string& file);
    // Whether the path (a directory tested with a trailing "/") matches any entry.
    bool is_excluded(const std::string& path) const;

    bool empty() const { return patterns.empty() && dirs.empty(); }

    std::vector<exclude_pattern> patterns;
    std::vector<std::string> dirs;
};

}  // namespace korvex
