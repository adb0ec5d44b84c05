// The --grep output: for each match of an answer, the matched component and its marked lines.
#include "scan/grep_output.h"

#include "common/base_exception.h"
#include "web/requests.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace korvex {

namespace {

// Calls `each` for every line of `text` split at "\n"; a last line without a line end counts.
template <typename Each>
void for_each_line(std::string_view text, Each&& each) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        each(text.substr(start, end - start));
        start = end + 1;
    }
}

// The marked lines of a mirror answer, marker removed, each indented by three blanks.
std::string marked_snippet(std::string_view source, std::string_view marker) {
    std::string snippet;
    for_each_line(source, [&](std::string_view line) {
        if (line.substr(0, marker.size()) != marker) return;
        snippet += "   ";
        snippet += line.substr(marker.size());
        snippet += '\n';
    });
    return snippet;
}

}  // namespace

void print_grep_output(result_writer& out, const scan_result& result, const std::string&,
                       const std::string& marker, web& connection) {
    if (result.kind != scan_result_kind::server_answer) throw internal_error_exception(1009);
    for_each_line(result.text, [&](std::string_view line) {
        const nlohmann::json object = nlohmann::json::parse(line);
        const auto match = object.at("match").get<std::string>();
        if (match != "partial" && match != "full") return;
        const auto url = object.at("url").get<std::string>();
        const auto author = object.at("author").get<std::string>();
        const auto artifact = object.at("artifact").get<std::string>();
        const auto license = object.at("license").get<std::string>();
        const auto mid = object.at("mid").get<std::string>();
        const std::string block =
            fmt::format("{} by {} under {} license ({})\n\n", artifact, author, license, url) +
            marked_snippet(request_mirror(connection, mid, marker), marker) + "\n";
        // Header and lines come from the server and the indexed file: no control byte may act
        // on the terminal.
        out.write_text(block);
    });
}

}  // namespace korvex
