// The --grep output: for each match of an answer, the matched component and its marked lines.
#pragma once

#include "common/result_writer.h"
#include "scan/scan_pipeline.h"
#include "web/web.h"

#include <string>

namespace korvex {

// Fetches the source of every "partial" or "full" match on `connection` (the worker's own: one
// worker runs under --grep) and prints one block per match through `out`, each block whole, with
// the lines that `marker` opens. Malformed answer lines end the run with the JSON library's error.
void print_grep_output(result_writer& out, const scan_result& result, const std::string& file_name,
                       const std::string& marker, web& connection);

}  // namespace korvex
