// The --grep output: for each match of an answer, the matched component and its marked lines.
#pragma once

#include "common/result_writer.h"
#include "scan/scan_pipeline.h"
#include "web/web.h"

#include <functional>
#include <memory>
#include <string>

namespace korvex {

using mirror_connection_factory = std::function<std::unique_ptr<web>(const options_cli&)>;

// Fetches the source of every "partial" or "full" match with its own connection and prints one
// block per match through `out`, each block whole. Malformed answer lines end the run with the JSON
// library's error.
void print_grep_output(result_writer& out, const scan_result& result, const std::string& file_name,
                       const options_cli& settings,
                       const mirror_connection_factory& connect = make_web);

}  // namespace korvex
