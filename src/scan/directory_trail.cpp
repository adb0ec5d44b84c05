// Entry types from the directory listing. The library's iterator asks for every entry's status
// by its whole path, a system call that resolves each component again and that made up most of
// the walk's time; the listing already holds the type of nearly every entry.
#include "scan/directory_trail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace korvex {

namespace fs = boost::filesystem;

namespace {

// The file type of a mode, as the file-system library names it.
fs::file_type type_of_mode(mode_t mode) {
    static constexpr std::pair<mode_t, fs::file_type> types[] = {
        {S_IFDIR, fs::directory_file}, {S_IFREG, fs::regular_file},   {S_IFLNK, fs::symlink_file},
        {S_IFBLK, fs::block_file},     {S_IFCHR, fs::character_file}, {S_IFIFO, fs::fifo_file},
        {S_IFSOCK, fs::socket_file}};
    for (const auto& [kind, type] : types) {
        if ((mode & S_IFMT) == kind) return type;
    }
    return fs::type_unknown;
}

}  // namespace

directory_trail::directory_trail(std::string root) {
    levels_.emplace_back(std::move(root));
}

void directory_trail::list(level& directory) {
    directory.listed = true;
    // Closed at once: the library holds the directory open while it is walked, and a second
    // handle per level would halve the depth the walk can reach within the process's limit.
    const int handle =
        ::open(directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return;
    const struct closer {
        int handle;
        ~closer() { ::close(handle); }
    } close_at_end{handle};
    listing_.resize(1 << 16);
    // A failed read leaves the remaining names to the status query by path.
    while (true) {
        const ssize_t got = ::getdents64(handle, listing_.data(), listing_.size());
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(listing_.data() + at);
            // Some file systems do not say: those names are left to the query by path.
            if (record->d_type != DT_UNKNOWN) {
                directory.types.emplace(record->d_name, type_of_mode(DTTOIF(record->d_type)));
            }
            at += record->d_reclen;
        }
    }
}

std::optional<fs::file_status> directory_trail::own_status(std::size_t depth,
                                                           const std::string& name) {
    level& directory = levels_[depth];
    if (!directory.listed) list(directory);
    const auto listed = directory.types.find(name);
    if (listed == directory.types.end()) return std::nullopt;
    // The library keeps a status only when its permissions are known too.
    return fs::file_status(listed->second, fs::no_perms);
}

}  // namespace korvex
