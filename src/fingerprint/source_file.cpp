// Loading a file for fingerprinting: path checks, the patch filter, whole or streamed reading.
#include "fingerprint/source_file.h"

#include "common/log.h"
#include "common/scan_exception.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace korvex {

namespace fs = boost::filesystem;

std::string file_extension(const std::string& path) {
    return fs::path(path).extension().string();
}

byte_vector extract_patch_text(const byte_vector& diff) {
    byte_vector out;
    out.reserve(diff.size() + 1);
    const auto starts_with = [](const std::uint8_t* piece, std::size_t size, const char* prefix) {
        const std::size_t length = std::char_traits<char>::length(prefix);
        return size >= length && std::equal(prefix, prefix + length, piece);
    };
    std::size_t start = 0;
    // Every CR and every LF ends a piece, and the text after the last one is a piece too.
    while (true) {
        std::size_t stop = start;
        while (stop < diff.size() && diff[stop] != '\r' && diff[stop] != '\n') ++stop;
        const std::uint8_t* piece = diff.data() + start;
        const std::size_t size = stop - start;
        if (!starts_with(piece, size, "+++") && !starts_with(piece, size, "-") &&
            !starts_with(piece, size, "@@")) {
            if (size > 1) out.insert(out.end(), piece + 1, piece + size);
            out.push_back('\n');
        }
        if (stop == diff.size()) break;
        start = stop + 1;
    }
    return out;
}

byte_vector extract_patch_text(const std::string& path) {
    return extract_patch_text(file_utils::read_file_bytes(path));
}

void source_file::load(const std::string& path, const fingerprint_settings& settings) {
    open_file_.reset();
    open_size_ = 0;
    bytes.clear();

    const fs::path target(path);
    // The file's own status is also its followed status unless it is a link: one query for
    // nearly every file. A dangling link counts as missing, before the link test.
    const fs::file_status own = fs::symlink_status(target);
    const bool is_link = fs::is_symlink(own);
    const fs::file_status status = is_link ? fs::status(target) : own;
    if (!fs::exists(status)) throw scan_exception(failure_code::no_such_file, path);
    if (is_link && !settings.follow_symlinks) {
        throw scan_exception(failure_code::symlink_skipped, path);
    }
    // Opening a FIFO waits for a writer and a device may never end: neither is read.
    if (fs::is_other(status)) throw scan_exception(failure_code::special_file, path);

    if (file_extension(path) == ".patch") {
        bytes = extract_patch_text(path);
    } else {
        auto file = std::make_unique<file_utils::readable_file>(path);
        const std::uint64_t size = file->size();
        const auto limit = static_cast<std::uint64_t>(settings.max_file_length);
        if (size > limit && size > 1) {
            open_size_ = size;
            open_file_ = std::move(file);
        } else {
            file->read_all(bytes);
        }
    }

    LOG_INFO("analyzing '{}', size: {}", path, size());
    if (size() <= 1) throw scan_exception(failure_code::too_small, path);
}

void source_file::stream_blocks(const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
    if (!open_file_) return;
    const std::unique_ptr<file_utils::readable_file> file = std::move(open_file_);
    open_size_ = 0;
    constexpr std::size_t block_size = 1 << 16;
    byte_vector block(block_size);
    while (true) {
        const std::size_t got = file->read(block.data(), block.size());
        if (got == 0) break;
        sink(block.data(), got);
        if (got < block.size()) break;
    }
}

}  // namespace korvex
