// Fuzzes the file-name insertion into server answers and the JSON string escaping: an escaped
// name always reads back as a JSON string (the same string when the name is valid UTF-8), and an
// answer that parses as JSON, line by line or as a whole, still parses with the name inserted,
// each line's object then carrying the name as "filename" and nothing else changed.
// The first input byte gives the name's length, the name follows, the answer is the rest.
#include "fuzz/fuzz_check.h"
#include "scan/result_output.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::optional<json> parse(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

bool valid_utf8(const std::string& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korvex::fuzz::check;
    if (size == 0) return 0;
    const std::size_t name_size = std::min<std::size_t>(data[0], size - 1);
    const std::string name = korvex::fuzz::as_text(data + 1, name_size);
    const std::string answer = korvex::fuzz::as_text(data + 1 + name_size, size - 1 - name_size);

    const std::string escaped = korvex::json_escape(name);
    const auto quoted = parse("\"" + escaped + "\"");
    check(quoted && quoted->is_string(), "escaped name is not a JSON string", escaped);
    const std::string shown = quoted->get<std::string>();
    if (valid_utf8(name)) check(shown == name, "escaped name reads back otherwise", escaped);

    const std::string out = korvex::insert_file_name(answer, name);
    if (name.empty()) {
        check(out == answer, "answer changed without a name");
        return 0;
    }

    if (const auto whole = parse(answer)) {
        check(parse(out).has_value(), "answer stops parsing as a whole", out);
    }

    const std::vector<std::string> before = lines_of(answer);
    const std::vector<std::string> after = lines_of(out);
    check(before.size() == after.size(), "line count changed", out);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto original = parse(before[i]);
        if (!original) continue;
        const auto named = parse(after[i]);
        check(named.has_value(), "answer line stops parsing", after[i]);
        if (before[i].empty() || before[i][0] != '{') {
            check(*named == *original, "line without a leading object changed", after[i]);
            continue;
        }
        check(named->is_object() && named->contains("filename"), "object line without the name",
              after[i]);
        // A member "filename" of the answer's own comes later and wins when read back.
        if (!original->contains("filename")) {
            check((*named)["filename"] == shown, "object line with another name", after[i]);
            json rest = *named;
            rest.erase("filename");
            check(rest == *original, "object line changed beyond the name", after[i]);
        }
    }
    return 0;
}
