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
byte_vector read_file_bytes(const std::string& path);

}  // namespace korvex::file_utils
