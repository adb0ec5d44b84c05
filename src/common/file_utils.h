// File-system failures and whole-file reading.
#pragma once

#include "common/base_exception.h"
#include "common/bytes.h"

#include <string>

namespace korvex::file_utils {

class filesystem_exception : public base_exception {
  public:
    explicit filesystem_exception(const std::string& text)
        : base_exception("filesytem exception: " + text) {}
};

// A path that cannot be opened, or that is not what the caller was promised.
class invalid_path_exception : public filesystem_exception {
  public:
    explicit invalid_path_exception(const std::string& path)
        : filesystem_exception("invalid path '" + path + "'") {}
};

// The whole file as bytes; throws invalid_path_exception when it cannot be opened.
// A file that yields fewer bytes than its size keeps the bytes really read.
byte_vector read_file_bytes(const std::string& path);

// A regular file opened for reading. Opening never waits on a FIFO, and anything but a regular
// file is refused with invalid_path_exception, so a path that changed kind after its status
// was queried cannot block or mislead the reader.
class readable_file {
  public:
    explicit readable_file(const std::string& path);
    ~readable_file();
    readable_file(const readable_file&) = delete;
    readable_file& operator=(const readable_file&) = delete;

    // The size when the file was opened.
    std::uint64_t size() const { return size_; }
    // Reads on from where the last read stopped (the start at first) into `data`: up to
    // `capacity` bytes, fewer only at the end of the file. invalid_path_exception on a read
    // error.
    std::size_t read(std::uint8_t* data, std::size_t capacity);
    // Reads the whole file into `bytes` (resized to what was really read).
    void read_all(byte_vector& bytes);

  private:
    std::string path_;
    int fd_;
    std::uint64_t size_ = 0;
};

}  // namespace korvex::file_utils
