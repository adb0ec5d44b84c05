// The one way results reach the output, under one lock per result.
#include "common/result_writer.h"

#include "common/object_member.h"
#include "common/pretty_json.h"
#include "common/visible_text.h"

#include <algorithm>

namespace korvex {

void result_writer::write(std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    put(text);
}

void result_writer::write_text(std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    visible_text::put_visible(text, visible_text::form::plain,
                              [this](std::string_view piece) { put(piece); });
}

void result_writer::write_json(const std::string& text, bool pretty) {
    const std::lock_guard<std::mutex> lock(mutex_);
    put_json(text, pretty);
}

// An empty `text` with `json` set takes the plain branch and writes nothing, not even a line end.
// The observers still run inside the lock, so their calls follow the order of the written results.
void result_writer::write_file(const std::string& text, bool json, bool pretty,
                               const file_report& report) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (json && !text.empty()) {
        put_json(text, pretty);
    } else {
        put(text);
    }
    for (result_observer* observer : observers_) observer->on_file(report);
}

void result_writer::write_answer(const std::string& answer, std::string_view member, bool pretty,
                                 const file_report& report) {
    const std::lock_guard<std::mutex> lock(mutex_);
    put_json(answer, pretty, member);
    for (result_observer* observer : observers_) observer->on_file(report);
}

// Caller holds the lock. Goes through stdio's buffer: no flush per result.
void result_writer::put(std::string_view text) {
    // The buffer constructor leaves stream_ null, so a set buffer_ decides where the text goes.
    // Otherwise the bytes go to the stream without a flush.
    if (buffer_ != nullptr) {
        buffer_->append(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stream_);
    }
}

// Caller holds the lock; parsing under it keeps a multi-line answer whole.
void result_writer::put_json(std::string_view text, bool pretty, std::string_view member) {
    const auto put_escaped = [this](std::string_view piece) {
        visible_text::put_visible(piece, visible_text::form::json,
                                  [this](std::string_view part) { put(part); });
    };
    // Without pretty, the answer's own line feeds pass through unchanged, and one line end closes
    // the whole block however many lines it holds.
    if (!pretty) {
        if (member.empty()) {
            put_escaped(text);
        } else {
            put_with_member(text, member, put_escaped);
        }
        put("\n");
        return;
    }
    // Each line is gathered whole with its member, because pretty_json_line needs one complete
    // JSON value. Stopping at text.size() means a trailing line feed adds no empty line to parse,
    // so "a\nb\n" yields two pretty blocks. A throw leaves earlier lines written, and the
    // lock_guard releases the mutex.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line;
        put_with_member(text.substr(start, end - start), member,
                        [&line](std::string_view piece) { line += piece; });
        put(pretty_json_line(line));
        put("\n");
        start = end + 1;
    }
}

}  // namespace korvex
