// Adds a component to the index from a directory tree.
#include "server/indexer.h"

#include "common/file_utils.h"
#include "fingerprint/md5.h"
#include "fingerprint/txistorra_encoder.h"

#include <fmt/core.h>
#include <unistd.h>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>

namespace korvex::server {

namespace {

// The client sends no snippet hashes for a file with fewer lines than this.
constexpr std::size_t min_snippet_hashes = 6;

// Reads the monotonic steady clock, whose zero point is arbitrary; only the difference between two
// readings means anything, such as an elapsed time or the gap between two draws.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A regular file under the root, with its path relative to the root written with forward slashes
// and its size in bytes, or 0 when the size could not be read.
struct walked_file {
    std::string relative;
    std::uint64_t size;
};

// Symbolic links are read with symlink_status, so they are never regular files and are skipped.
// The list is sorted by relative path, so files are inserted in the same order on every run. A
// failure to open or advance the walk throws, while an entry whose status cannot be read is
// skipped.
std::vector<walked_file> walk(const boost::filesystem::path& root) {
    namespace fs = boost::filesystem;
    std::vector<walked_file> files;
    boost::system::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error) throw index_exception("cannot read '" + root.string() + "': " + error.message());
    // increment() reports through `error`, and the check at the top of the next pass throws on it.
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) throw index_exception("cannot walk '" + root.string() + "': " + error.message());
        const fs::file_status status = it->symlink_status(error);
        if (error || !fs::is_regular_file(status)) continue;
        // The size here only feeds the progress totals, and the index records the length of the
        // bytes actually read.
        const std::uint64_t size = fs::file_size(it->path(), error);
        files.push_back({it->path().lexically_relative(root).generic_string(), error ? 0 : size});
    }
    // Catches an increment that failed and ended the loop at the same time.
    if (error) throw index_exception("cannot walk '" + root.string() + "': " + error.message());
    std::sort(files.begin(), files.end(),
              [](const walked_file& a, const walked_file& b) { return a.relative < b.relative; });
    return files;
}

}  // namespace

// Whether the stream is a terminal is checked once. A null stream is not a terminal, and update()
// returns at once for it.
progress_bar::progress_bar(std::FILE* stream, std::size_t total_files, std::uint64_t total_bytes)
    : stream_(stream),
      terminal_(stream != nullptr && isatty(fileno(stream)) != 0),
      total_files_(total_files),
      total_bytes_(total_bytes),
      started_(now_seconds()) {}

// Throttled: a terminal is redrawn at most every 0.1 s and a log at most every 5 s, and `last`
// always draws. For a log, the first call only sets the clock, so its first line appears after
// about 5 s.
void progress_bar::update(std::size_t files, std::uint64_t bytes, bool last) {
    if (stream_ == nullptr) return;
    const double now = now_seconds();
    const double interval = terminal_ ? 0.1 : 5.0;
    if (!last && last_drawn_ >= 0 && now - last_drawn_ < interval) return;
    if (!last && last_drawn_ < 0 && !terminal_) {
        last_drawn_ = now;  // a log gets its first line after the first interval
        return;
    }
    last_drawn_ = now;
    // Clamped so the rates never divide by zero on a call made right at the start.
    const double elapsed = std::max(now - started_, 1e-6);
    const double mb = static_cast<double>(bytes) / 1e6;
    // An empty total counts as done. The share is capped at 1 because the bytes read can exceed
    // the sizes seen by the walk. Example: 15 MB of 60 MB gives 0.25 × 30 = 7 '#' and 23 '.'.
    const double share = total_bytes_ == 0 ? 1.0 : static_cast<double>(bytes) / total_bytes_;
    constexpr int width = 30;
    const int filled = static_cast<int>(std::min(share, 1.0) * width);
    const std::string bar = std::string(filled, '#') + std::string(width - filled, '.');
    // On a terminal, "\r" with no newline lets the next draw overwrite the line, and only the last
    // draw ends it. Log lines always end with a newline.
    fmt::print(stream_, "{}[{}] {}/{} files  {:.1f} MB  {:.0f} files/s  {:.1f} MB/s{}",
               terminal_ ? "\r" : "", bar, files, total_files_, mb, files / elapsed, mb / elapsed,
               terminal_ && !last ? "" : "\n");
    std::fflush(stream_);
}

std::string declared_license(std::string_view text) {
    static constexpr std::string_view tag = "SPDX-License-Identifier:";
    const std::size_t at = text.find(tag);
    if (at == std::string_view::npos) return {};
    std::size_t start = at + tag.size();
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view value = text.substr(start, end - start);
    if (const std::size_t close = value.find("*/"); close != std::string_view::npos) {
        value = value.substr(0, close);
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return std::string(value);
}

// The old import is removed and the new one written inside a single transaction. Any exception
// rolls all of it back, so a failed re-add leaves the earlier import in place. Unreadable files
// are the one exception: they are left out and listed.
index_summary index_component(index_store& store, const component_info& component,
                              const std::string& directory, std::FILE* progress) {
    const boost::filesystem::path root(directory);
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(root, error)) {
        throw index_exception("not a directory: '" + directory + "'");
    }
    const double started = now_seconds();
    // Walked before the transaction opens, so a walk failure touches nothing.
    const std::vector<walked_file> files = walk(root);
    std::uint64_t total_bytes = 0;
    for (const walked_file& file : files) total_bytes += file.size;

    index_summary summary;
    progress_bar bar(progress, files.size(), total_bytes);
    index_transaction transaction(store);
    if (const auto old = store.find_component(component.artifact, component.version)) {
        store.remove_component(*old);
        summary.replaced = true;
    }
    const std::int64_t component_id = store.insert_component(component);

    // Snippet rows are gathered and written in hash order at the end: the table is ordered by
    // hash, so sorted inserts touch each page once instead of at random.
    std::vector<snippet_row> rows;
    std::vector<std::uint64_t> snippets;
    std::vector<bool> content;
    byte_vector bytes;
    md5_stream digest;
    for (const walked_file& file : files) {
        const std::string path = (root / file.relative).string();
        try {
            // An unreadable file is skipped before any counting, so the final file count can stay
            // below the total shown by the bar.
            bytes = file_utils::read_file_bytes(path);
        } catch (const std::exception& e) {
            summary.unreadable.push_back(path);
            continue;
        }
        digest.update(bytes.data(), bytes.size());
        const md5_digest whole = digest.finish();
        digest16 md5;
        std::copy(whole.begin(), whole.end(), md5.begin());

        snippets.clear();
        content.clear();
        // A binary file keeps no snippets and is still indexed, matched by its digest only.
        try {
            for (const auto& located :
                 txistorra_encoder::locate_snippet_hashes(bytes.data(), bytes.size())) {
                snippets.push_back(pack_snippet(located.hash, located.line));
                content.push_back(carries_content(located.word_chars));
            }
        } catch (const txistorra_encoder::binary_file_exception&) {
            snippets.clear();
            content.clear();
        }
        // Matches the client, which sends no hashes for such a file.
        if (snippets.size() < min_snippet_hashes) {
            snippets.clear();
            content.clear();
        }

        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::int64_t file_id =
            store.insert_file(component_id, file.relative, md5, bytes.size(),
                              declared_license(text), text, snippets, content);
        // Only the hash part goes into a row; the line stays in the file's packed snippets.
        for (std::size_t i = 0; i < snippets.size(); ++i) {
            rows.push_back({snippet_hash_of(snippets[i]), file_id, content[i]});
        }
        summary.files_with_snippets += snippets.empty() ? 0 : 1;
        summary.snippet_hashes += snippets.size();
        ++summary.files;
        summary.bytes += bytes.size();
        bar.update(summary.files, summary.bytes);
    }
    // operator== compares only hash and file, so a hash repeated within one file keeps a single
    // row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    store.insert_snippet_rows(rows);
    // Committed before the final draw, so the finished line appears only once the component is
    // stored.
    transaction.commit();
    bar.update(summary.files, summary.bytes, true);
    summary.seconds = now_seconds() - started;
    return summary;
}

}  // namespace korvex::server
