// Pretty-printing one answer line within a nesting bound.
#include "common/pretty_json.h"

#include "common/visible_text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace korvex {

pretty_depth_exceeded::pretty_depth_exceeded()
    : base_exception(fmt::format("--pretty refuses an answer nested deeper than {} levels",
                                 max_pretty_depth)) {}

std::string pretty_json_line(std::string_view line) {
    using nlohmann::json;
    // The parser reports each object or array as it opens, with the number of those around it.
    const json::parser_callback_t bound = [](int depth, json::parse_event_t event, json&) {
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= max_pretty_depth) {
            throw pretty_depth_exceeded();
        }
        return true;
    };
    std::string pretty = json::parse(line.begin(), line.end(), bound).dump(4);
    visible_text::escape_controls_in_json(pretty);
    return pretty;
}

}  // namespace korvex
