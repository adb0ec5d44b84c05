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

// The type of a listing record, or `status_error` when the file system does not say.
fs::file_type from_listing(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return fs::directory_file;
        case DT_REG:
            return fs::regular_file;
        case DT_LNK:
            return fs::symlink_file;
        case DT_BLK:
            return fs::block_file;
        case DT_CHR:
            return fs::character_file;
        case DT_FIFO:
            return fs::fifo_file;
        case DT_SOCK:
            return fs::socket_file;
        default:
            return fs::status_error;
    }
}

// The same answer the file-system library builds from a successful lstat.
fs::file_status from_stat(const struct stat& info) {
    const auto perms = static_cast<fs::perms>(info.st_mode & fs::perms_mask);
    switch (info.st_mode & S_IFMT) {
        case S_IFDIR:
            return fs::file_status(fs::directory_file, perms);
        case S_IFREG:
            return fs::file_status(fs::regular_file, perms);
        case S_IFLNK:
            return fs::file_status(fs::symlink_file, perms);
        case S_IFBLK:
            return fs::file_status(fs::block_file, perms);
        case S_IFCHR:
            return fs::file_status(fs::character_file, perms);
        case S_IFIFO:
            return fs::file_status(fs::fifo_file, perms);
        case S_IFSOCK:
            return fs::file_status(fs::socket_file, perms);
        default:
            return fs::file_status(fs::type_unknown, perms);
    }
}

}  // namespace

directory_trail::directory_trail(std::string root) {
    levels_.emplace_back(std::move(root));
}

directory_trail::level::~level() {
    if (handle >= 0) ::close(handle);
}

directory_trail::level::level(level&& other) noexcept
    : path(std::move(other.path)),
      handle(std::exchange(other.handle, -1)),
      read(other.read),
      types(std::move(other.types)) {}

directory_trail::level& directory_trail::level::operator=(level&& other) noexcept {
    if (this != &other) {
        if (handle >= 0) ::close(handle);
        path = std::move(other.path);
        handle = std::exchange(other.handle, -1);
        read = other.read;
        types = std::move(other.types);
    }
    return *this;
}

void directory_trail::read_level(level& directory) {
    directory.read = true;
    directory.handle =
        ::open(directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (directory.handle < 0) return;
    listing_.resize(1 << 16);
    // A failed read leaves the remaining names to the status query by path.
    while (true) {
        const ssize_t got = ::getdents64(directory.handle, listing_.data(), listing_.size());
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(listing_.data() + at);
            const fs::file_type type = from_listing(record->d_type);
            if (type != fs::status_error) directory.types.emplace(record->d_name, type);
            at += record->d_reclen;
        }
    }
}

std::optional<fs::file_status> directory_trail::own_status(std::size_t depth,
                                                           const std::string& name) {
    level& directory = levels_[depth];
    if (!directory.read) read_level(directory);
    const auto listed = directory.types.find(name);
    // The library keeps a status only when its permissions are known too.
    if (listed != directory.types.end()) return fs::file_status(listed->second, fs::no_perms);
    struct stat info {};
    if (directory.handle < 0 ||
        ::fstatat(directory.handle, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return from_stat(info);
}

}  // namespace korvex
