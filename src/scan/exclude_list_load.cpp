// Filling the exclusion list from the command line: directory texts, patterns, pattern files.
#include "scan/exclude_list.h"

#include "common/file_utils.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace korvex {

void exclude_list::add_dir(std::string dir) {
    // "/" would be a substring of every path and so exclude everything; an empty text is a mistake.
    if (dir.empty()) {
        throw std::invalid_argument("--exclude-dir needs a directory name, not an empty text");
    }
    if (dir.back() != '/') dir += '/';
    dirs.push_back(std::move(dir));
}

void exclude_list::add_pattern(const std::string& pattern) {
    patterns.push_back({pattern, std::regex(pattern, std::regex::ECMAScript)});
}

void exclude_list::load_file(const std::string& file) {
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_not_found || status.type() == fs::status_error) {
        if (ec && ec != boost::system::errc::no_such_file_or_directory &&
            ec != boost::system::errc::not_a_directory) {
            throw fs::filesystem_error("cannot read exclude file", file, ec);
        }
        throw exclude_file_not_found(file);
    }
    // Ignoring a file we cannot read would send files the user asked to keep back.
    const auto unreadable = [&file](int error) {
        return file_utils::filesystem_exception("cannot read exclude file '" + file +
                                                "': " + std::strerror(error));
    };
    if (fs::is_directory(status)) throw unreadable(EISDIR);
    std::ifstream in(file);
    if (!in) throw unreadable(errno);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        add_pattern(line);
    }
    if (in.bad()) throw unreadable(errno);
}

}  // namespace korvex
