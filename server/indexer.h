// Adds a component to the index from a directory tree: every regular file with its whole-file
// digest, its text, its licence tag and the snippet hashes the client would send for it, with
// the lines they came from. One transaction per component; re-adding replaces.
#pragma once

#include "common/base_exception.h"
#include "server/index_store.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::server {

class index_exception : public base_exception {
  public:
    explicit index_exception(const std::string& reason) : base_exception(reason) {}
};

struct index_summary {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::size_t files_with_snippets = 0;  // the others are matched by their digest only
    std::size_t snippet_hashes = 0;
    std::vector<std::string> unreadable;  // paths that could not be read, left out
    bool replaced = false;                // an earlier import of the same artifact and version
    double seconds = 0;
};

// Draws "files, MB, files/s, MB/s" on a stream: redrawn in place on a terminal, one line every
// few seconds otherwise. Silent when given no stream.
class progress_bar {
  public:
    progress_bar(std::FILE* stream, std::size_t total_files, std::uint64_t total_bytes);
    void update(std::size_t files, std::uint64_t bytes, bool last = false);

  private:
    std::FILE* stream_;
    bool terminal_;
    std::size_t total_files_;
    std::uint64_t total_bytes_;
    double started_;
    double last_drawn_ = -1;
};

// A line carries content when its normalised text (as the client hashes it: lower case, blanks
// collapsed, cut at ';', '{' and '}') holds at least this many letters, digits, '_' or non-ASCII
// bytes. Below it are "#endif", "public:", "private:", "return 0", "constexpr", "} else",
// "/// @}": lines that every C-like tree shares. Between the nlohmann, fmt and spdlog headers
// and /usr/include/c++/12, 10 keeps 92% of the headers' distinct lines and drops 41% of the
// lines the two trees share.
inline constexpr std::uint16_t min_content_chars = 10;

inline bool carries_content(std::uint16_t word_chars) {
    return word_chars >= min_content_chars;
}

// The licence a file declares in an "SPDX-License-Identifier:" line, or empty.
std::string declared_license(std::string_view text);

// Indexes every regular file under `directory` (symbolic links are not followed) as the
// component. index_exception when the directory is not one.
index_summary index_component(index_store& store, const component_info& component,
                              const std::string& directory, std::FILE* progress);

}  // namespace korvex::server
