// The directories a walk is listing, from its target down to the current entry's parent, with
// the type of each of their entries as the directory listing gives it.
#pragma once

#include <boost/filesystem/file_status.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvex {

class directory_trail {
  public:
    explicit directory_trail(std::string root);

    // The path text of the directory listed at `depth`, as the walk names its entries.
    const std::string& path(std::size_t depth) const { return levels_[depth].path; }

    // An entry at `depth` was listed: every directory below that depth has been left.
    void leave_below(std::size_t depth) {
        levels_.erase(levels_.begin() + static_cast<std::ptrdiff_t>(depth) + 1, levels_.end());
    }

    // The directory just found at the deepest level is the next one listed.
    void enter(std::string path) { levels_.emplace_back(std::move(path)); }

    // The status of `name` itself (links not followed) inside the directory listed at `depth`,
    // as the directory's listing gives it, or nothing when the listing does not say: the caller
    // then asks by the whole path and gets that query's own answer and error. Permissions are
    // not read: the status comes with `no_perms`.
    std::optional<boost::filesystem::file_status> own_status(std::size_t depth,
                                                             const std::string& name);

  private:
    // Listed on the first entry of a directory only: many directories are never entered.
    struct level {
        explicit level(std::string text) : path(std::move(text)) {}

        std::string path;
        bool listed = false;
        std::unordered_map<std::string, boost::filesystem::file_type> types;
    };

    void list(level& directory);

    std::vector<level> levels_;
    std::vector<char> listing_;
};

}  // namespace korvex
