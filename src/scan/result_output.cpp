// Writing results through the run's result writer: answers with the scanned file's name, failure
// lines, JSON.
#include "scan/result_output.h"

#include "common/log.h"
#include "common/object_member.h"
#include "common/scan_exception.h"
#include "common/visible_text.h"
#include "fingerprint/hash_record.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace korvex {

namespace {

// Only the first character is checked: "[]" and "{..." pass, while an empty text or one starting
// with a blank fails.
bool looks_like_json(const std::string& text) {
    return !text.empty() && (text.front() == '[' || text.front() == '{');
}

void append_unicode_escape(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u00";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

}  // namespace

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A zero length marks the byte as no valid sequence start, so only that single byte is
        // escaped and the scan resumes at the next byte; a valid sequence after it is still copied
        // unchanged.
        if (byte >= 0x80) {
            const std::size_t length = visible_text::utf8_sequence_length(text, i);
            if (length == 0) {
                append_unicode_escape(out, byte);
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        // For ASCII, quote and backslash get a backslash, and the usual control characters get
        // their short escapes.
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    append_unicode_escape(out, byte);
                } else {
                    out += static_cast<char>(byte);
                }
        }
        // Every single-byte case shares this step; the multibyte branch advances by its own length
        // and skips it with continue.
        ++i;
    }
    return out;
}

namespace {

// The member that names the scanned file in each answer object.
std::string file_name_member(const std::string& file_name) {
    // The trailing comma separates this member from the object's first existing member; a name a"b
    // gives "filename":"a\"b",.
    return "\"filename\":\"" + json_escape(file_name) + "\",";
}

}  // namespace

std::string insert_file_name(const std::string& answer, const std::string& file_name) {
    // An empty name leaves the answer exactly as received, with no member inserted.
    if (file_name.empty()) return answer;
    const std::string member = file_name_member(file_name);
    std::string out;
    out.reserve(answer.size() + member.size() * 2);
    // The pieces from put_with_member are appended in the order they arrive.
    put_with_member(answer, member, [&](std::string_view piece) { out += piece; });
    return out;
}

void print_record(result_writer& out, const std::string& line, const std::string& file_name) {
    file_report report;
    report.path = file_name;
    report.answer = line;
    out.write_file(line + "\n", false, false, report);
}

void print_json(result_writer& out, const std::string& text, const output_settings& settings) {
    // Text that is not an array or object is treated as an internal error 1009 rather than
    // printed.
    if (!looks_like_json(text)) throw internal_error_exception(1009);
    LOG_INFO("response: {}", visible_text::escaped_json_copy(text));
    out.write_json(text, settings.pretty);
}

namespace {

// The answer (or failure object) of one file, hidden when it matched nothing and that was asked.
void print_file_answer(result_writer& out, const std::string& answer, const file_report& report,
                       const output_settings& settings) {
    if (!looks_like_json(answer)) throw internal_error_exception(1009);
    // The test is a plain substring search of the whole text for "match":"none".
    if (settings.hide_nomatch && answer.find("\"match\":\"none\"") != std::string::npos) {
        LOG_DEBUG("hiding nomatch result");
        // A hidden answer still reaches the writer as an empty file write, together with its
        // report.
        out.write_file(std::string(), true, false, report);
        return;
    }
    // Built for the log only when it is written.
    LOG_INFO("response: {}",
             visible_text::escaped_json_copy(insert_file_name(answer, std::string(report.path))));
    // The member is passed to write_answer instead of being inserted here; it is empty when there
    // is no path, just as insert_file_name leaves such answers unchanged.
    const std::string member =
        report.path.empty() ? std::string() : file_name_member(std::string(report.path));
    out.write_answer(answer, member, settings.pretty, report);
}

}  // namespace

void print_answer(result_writer& out, const std::string& answer, const std::string& file_name,
                  const output_settings& settings) {
    file_report report;
    report.path = file_name;
    report.answer = answer;
    print_file_answer(out, answer, report, settings);
}

void print_scan_failure(result_writer& out, const scan_exception& failure,
                        const output_settings& settings) {
    file_report report;
    report.path = failure.file_name();
    // The report only points at `failure`, which stays alive for the whole call because the report
    // is local.
    report.failure = &failure;
    // Local mode has no server, so the failure is written as a line in hash-record style instead
    // of as JSON.
    if (settings.local_records) {
        out.write_file(format_failure_line(failure), false, false, report);
        return;
    }
    const std::string reason = failure_reason(failure.code());
    // The reason is inserted as given, and only the server's response is escaped; with no response
    // the object is {"match":"none","reason":"R"} for reason R.
    const std::string object =
        failure.response().empty()
            ? fmt::format("{{\"match\":\"none\",\"reason\":\"{}\"}}", reason)
            : fmt::format("{{\"match\":\"none\",\"reason\":\"{}\", \"response\":\"{}\"}}", reason,
                          json_escape(failure.response()));
    // Because the object contains "match":"none", hide_nomatch hides failure lines as well.
    print_file_answer(out, object, report, settings);
}

}  // namespace korvex
