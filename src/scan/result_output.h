// Writing results through the run's result writer: answers with the scanned file's name, failure
// lines, JSON. Each result is one write of the writer, so results of workers never interleave.
#pragma once

#include "common/output_settings.h"
#include "common/result_writer.h"

#include <string>
#include <string_view>

namespace korvex {

class scan_exception;

// Writes `text` (plainly, or re-serialised with an indent of 4 under --pretty) followed by a line
// end. Text that does not begin with "[" or "{" raises internal_error_exception 1009.
void print_json(result_writer& out, const std::string& text, const output_settings& settings);

// Writes the hash record line of `file_name` followed by a line end.
void print_record(result_writer& out, const std::string& line, const std::string& file_name);

// Hides no-match answers when asked, inserts the file name into every answer object that begins
// a line, then prints the result with print_json.
void print_answer(result_writer& out, const std::string& answer, const std::string& file_name,
                  const output_settings& settings);

// The line of a failed file: a hash-record style line in local mode, else a JSON object.
void print_scan_failure(result_writer& out, const scan_exception& failure,
                        const output_settings& settings);

// The answer with the member "filename" (escaped) put first in every object whose "{" begins
// the text or follows a line feed.
std::string insert_file_name(const std::string& answer, const std::string& file_name);

// The text escaped for use inside a JSON string. Bytes that are not part of a valid UTF-8
// sequence become "\u00XX", so the result is always valid JSON.
std::string json_escape(std::string_view text);

}  // namespace korvex
