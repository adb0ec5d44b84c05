// Writing results to standard output: answers with the scanned file's name, failure lines, JSON.
#include "scan/result_output.h"

#include "app/options_cli.h"
#include "common/log.h"
#include "common/scan_exception.h"
#include "fingerprint/hash_record.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace korvex {

std::mutex output_mutex;

namespace {

// Caller holds output_mutex. Goes through stdio's buffer: no flush per result.
void write_locked(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool looks_like_json(const std::string& text) {
    return !text.empty() && (text.front() == '[' || text.front() == '{');
}

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence that starts at text[i] (a byte from 0x80 up), or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) -> unsigned char {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    const unsigned char lead = at(0);
    const auto tail = [&](std::size_t k) { return in_range(at(k), 0x80, 0xBF); };
    if (in_range(lead, 0xC2, 0xDF)) return tail(1) ? 2 : 0;
    if (lead == 0xE0) return in_range(at(1), 0xA0, 0xBF) && tail(2) ? 3 : 0;
    if (lead == 0xED) return in_range(at(1), 0x80, 0x9F) && tail(2) ? 3 : 0;  // no surrogates
    if (in_range(lead, 0xE1, 0xEF)) return tail(1) && tail(2) ? 3 : 0;
    if (lead == 0xF0) return in_range(at(1), 0x90, 0xBF) && tail(2) && tail(3) ? 4 : 0;
    if (in_range(lead, 0xF1, 0xF3)) return tail(1) && tail(2) && tail(3) ? 4 : 0;
    if (lead == 0xF4) return in_range(at(1), 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    return 0;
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
        if (byte >= 0x80) {
            const std::size_t length = utf8_sequence_length(text, i);
            if (length == 0) {
                append_unicode_escape(out, byte);
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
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
        ++i;
    }
    return out;
}

std::string insert_file_name(const std::string& answer, const std::string& file_name) {
    if (file_name.empty()) return answer;
    const std::string member = "\"filename\":\"" + json_escape(file_name) + "\",";
    // An empty object takes the member without the comma, which would leave it invalid JSON.
    const std::string_view only_member(member.data(), member.size() - 1);
    std::string out;
    out.reserve(answer.size() + member.size() * 2);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        out += answer[i];
        // A "{" that begins the text or follows a line feed (also the one of "\r\n") opens an
        // answer object; a "{" inside a line, such as one after "[", does not.
        if (answer[i] == '{' && (i == 0 || answer[i - 1] == '\n')) {
            const std::size_t next = answer.find_first_not_of(" \t\r\n", i + 1);
            const bool empty_object = next != std::string::npos && answer[next] == '}';
            out += empty_object ? only_member : std::string_view(member);
        }
    }
    return out;
}

void print_line(std::string_view line) {
    const std::lock_guard<std::mutex> lock(output_mutex);
    write_locked(line);
    write_locked("\n");
}

void print_json(const std::string& text, const options_cli& settings) {
    if (!looks_like_json(text)) throw internal_error_exception(1009);
    LOG_INFO("response: {}", text);
    if (!settings.pretty_json()) {
        const std::lock_guard<std::mutex> lock(output_mutex);
        write_locked(text);
        write_locked("\n");
        return;
    }
    // Parsing under the lock keeps a multi-line answer whole; lines written before a line that
    // does not parse stay written.
    const std::lock_guard<std::mutex> lock(output_mutex);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string pretty =
            nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                  text.begin() + static_cast<std::ptrdiff_t>(end))
                .dump(4);
        write_locked(pretty);
        write_locked("\n");
        start = end + 1;
    }
}

void print_answer(const std::string& answer, const std::string& file_name,
                  const options_cli& settings) {
    if (!looks_like_json(answer)) throw internal_error_exception(1009);
    if (settings.hide_nomatch() && answer.find("\"match\":\"none\"") != std::string::npos) {
        LOG_DEBUG("hiding nomatch result");
        return;
    }
    print_json(insert_file_name(answer, file_name), settings);
}

void print_scan_failure(const scan_exception& failure, const options_cli& settings) {
    if (settings.local_mode()) {
        const std::string line = format_failure_line(failure);
        const std::lock_guard<std::mutex> lock(output_mutex);
        write_locked(line);
        return;
    }
    const std::string reason = failure_reason(failure.code());
    const std::string object =
        failure.response().empty()
            ? fmt::format("{{\"match\":\"none\",\"reason\":\"{}\"}}", reason)
            : fmt::format("{{\"match\":\"none\",\"reason\":\"{}\", \"response\":\"{}\"}}", reason,
                          json_escape(failure.response()));
    print_answer(object, failure.file_name(), settings);
}

}  // namespace korvex
