// Hash record lines: a file name and its payload text, written by --stdout, read by --stdin.
#include "fingerprint/hash_record.h"

#include "common/scan_exception.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace korvex {

std::string format_hash_record(const std::string& file_name, const std::string& payload_text) {
    return fmt::format("{},{},{}", file_name.size(), file_name, payload_text);
}

std::string format_failure_line(const std::string& file_name, const std::string& reason) {
    std::string field = reason;
    // Only spaces are replaced; tabs and other blanks in the reason stay as they are.
    std::replace(field.begin(), field.end(), ' ', '_');
    return fmt::format("{},{},IGNORE:{}.\n", file_name.size(), file_name, field);
}

std::string format_failure_line(const scan_exception& failure) {
    return format_failure_line(failure.file_name(), failure_reason(failure.code()));
}

hash_record parse_hash_record(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        // Without a further comma, find gives npos and substr stops at the line's end, so the last
        // field is the rest of the line, possibly empty: "7,a.c,xyz" gives three fields, "a,b"
        // two, and "" one empty field.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }

    hash_record record;
    record.payload_text = fields.back();
    if (fields.size() == 3) {
        // errno is cleared first so that an ERANGE left by an earlier call is not read as an
        // overflow of this one.
        errno = 0;
        const long long length = std::strtoll(fields[0].c_str(), nullptr, 10);
        if (errno == ERANGE) throw std::runtime_error("invalid integer: " + fields[0]);
        // The length is checked against the name in bytes: "5,a.cpp,x" passes, while "4,a.cpp,x"
        // throws.
        if (length < 0 || static_cast<unsigned long long>(length) != fields[1].size()) {
            throw std::runtime_error("invalid data on stdin (filename size invalid)");
        }
        record.file_name = fields[1];
    }
    return record;
}

}  // namespace korvex
