// The scan action's feeder: the targets and everything below directory targets, one work item
// per file. Runs on the engine's calling thread; touches the workers only through the queues.
#include "scan/target_walk.h"

#include "common/file_utils.h"
#include "common/log.h"
#include "scan/directory_trail.h"

#include <sys/stat.h>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <utility>

namespace korvex {

namespace fs = boost::filesystem;

namespace {

void queue_file(work_queue& work, std::string name, const walk_listener& listener) {
    work.push(work_item{work_kind::data, std::move(name), std::nullopt});
    if (listener) listener();
}

std::string child_path(const std::string& directory, const std::string& name) {
    std::string path;
    path.reserve(directory.size() + name.size() + 1);
    path += directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// Identity of a directory, to recognise a link that leads back to one already being walked.
using directory_id = std::pair<dev_t, ino_t>;

directory_id identify(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw fs::filesystem_error(
            "cannot identify directory", path,
            boost::system::error_code(errno, boost::system::system_category()));
    }
    return {info.st_dev, info.st_ino};
}

// The directories from the walked target down to the current entry's parent, by depth. Only
// kept when links are followed: without that the tree holds no cycle.
class ancestor_chain {
  public:
    explicit ancestor_chain(const fs::path& root) : chain_{identify(root)} {}

    // Whether descending into `dir`, found at `depth` below the root, would revisit an ancestor.
    // Remembers `dir` as the newest ancestor when it does not.
    bool leads_back(const fs::path& dir, int depth) {
        chain_.resize(static_cast<std::size_t>(depth) + 1);
        const directory_id id = identify(dir);
        if (std::find(chain_.begin(), chain_.end(), id) != chain_.end()) return true;
        chain_.push_back(id);
        return false;
    }

  private:
    std::vector<directory_id> chain_;
};

void walk_directory(const std::string& root, const scan_settings& settings, work_queue& work,
                    const error_queue& errors, const walk_listener& listener) {
    boost::system::error_code status_error;
    if (!fs::is_directory(fs::status(root, status_error))) {
        throw file_utils::invalid_path_exception(root);
    }
    const bool follow = settings.fingerprinting.follow_symlinks;
    const exclude_list& excludes = settings.excludes;
    try {
        std::optional<ancestor_chain> ancestors;
        if (follow) ancestors.emplace(root);
        fs::recursive_directory_iterator entry(
            root,
            follow ? fs::directory_options::follow_directory_symlink : fs::directory_options::none);
        // The directories being listed, by depth: entries are named from their path text
        // exactly as the target was given, whatever the library would normalise.
        directory_trail listed(root);
        for (const fs::recursive_directory_iterator end; entry != end; ++entry) {
            const auto depth = static_cast<std::size_t>(entry.depth());
            listed.leave_below(depth);
            const std::string file_name = entry->path().filename().string();
            std::string name = child_path(listed.path(depth), file_name);
            if (excludes.is_excluded(name)) {
                LOG_DEBUG("excluding path '{}'", name);
                entry.disable_recursion_pending();
                continue;
            }
            if (!errors.empty()) return;
            // Handed to the library's cache, the entry's own status from the listing is also its
            // followed status when it is not a link; the iterator asks for both before
            // descending, so most entries cost no status query at all.
            if (const auto own = listed.own_status(depth, file_name)) {
                entry->assign(entry->path(), fs::file_status(), *own);
            }
            const bool is_link = fs::is_symlink(entry->symlink_status());
            if (fs::is_directory(entry->status())) {
                if (ancestors && ancestors->leads_back(entry->path(), entry.depth())) {
                    LOG_DEBUG("not entering '{}' again: it leads back to a directory above it",
                              name);
                    entry.disable_recursion_pending();
                }
                listed.enter(std::move(name));
                continue;
            }
            if (follow || !is_link) {
                queue_file(work, std::move(name), listener);
            }
        }
    } catch (const std::exception& failure) {
        throw file_utils::filesystem_exception(failure.what());
    }
}

}  // namespace

void walk_targets(const std::vector<fs::path>& targets, const scan_settings& settings,
                  work_queue& work, const error_queue& errors, const walk_listener& listener) {
    const bool follow = settings.fingerprinting.follow_symlinks;
    for (const fs::path& target_path : targets) {
        const std::string target = target_path.string();
        if (settings.excludes.is_excluded(target)) {
            LOG_DEBUG("excluding path '{}'", target);
            continue;
        }
        // Status failures of a target leave it to the worker, which reports the file itself.
        boost::system::error_code status_error;
        if (!follow && fs::is_symlink(fs::symlink_status(target_path, status_error))) {
            queue_file(work, target, listener);
        } else if (fs::is_directory(fs::status(target_path, status_error))) {
            walk_directory(target, settings, work, errors, listener);
        } else {
            queue_file(work, target, listener);
        }
    }
    LOG_DEBUG("file scanning complete");
}

}  // namespace korvex
