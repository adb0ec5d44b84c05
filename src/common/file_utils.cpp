// Whole-file reading of regular files.
#include "common/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvex::file_utils {

readable_file::readable_file(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    if (fd_ < 0) throw invalid_path_exception(path);
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        throw invalid_path_exception(path);
    }
    // A regular file's end position is its size: no seeking there and back.
    size_ = static_cast<std::uint64_t>(status.st_size);
}

readable_file::~readable_file() {
    ::close(fd_);
}

std::size_t readable_file::read(std::uint8_t* data, std::size_t capacity) {
    std::size_t filled = 0;
    while (filled < capacity) {
        const ssize_t got = ::read(fd_, data + filled, capacity - filled);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw invalid_path_exception(path_);
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

void readable_file::read_all(byte_vector& bytes) {
    bytes.resize(size());
    bytes.resize(read(bytes.data(), bytes.size()));
}

byte_vector read_file_bytes(const std::string& path) {
    readable_file file(path);
    byte_vector bytes;
    file.read_all(bytes);
    return bytes;
}

}  // namespace korvex::file_utils
