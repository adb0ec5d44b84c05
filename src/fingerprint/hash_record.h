// Hash record lines: a file name and its payload text, written by --stdout, read by --stdin.
#pragma once

#include <string>

namespace korvex {

class scan_exception;

struct hash_record {
    std::string file_name;
    std::string payload_text;
};

// "{},{},{}": the name's byte length, the name as it is, the payload text (no line feed).
std::string format_hash_record(const std::string& file_name, const std::string& payload_text);

// "{},{},IGNORE:{}.\n" with every blank of the reason replaced by "_".
std::string format_failure_line(const std::string& file_name, const std::string& reason);
// The failure line of a skipped file: its name and the reason text of its code.
std::string format_failure_line(const scan_exception& failure);

// One line read without its line feed. Three fields: the first must give the second's byte
// length (std::runtime_error "invalid integer: {}" on overflow, "invalid data on stdin (filename
// size invalid)" on a mismatch). Any other count of fields: empty name, payload = last field.
hash_record parse_hash_record(const std::string& line);

}  // namespace korvex
