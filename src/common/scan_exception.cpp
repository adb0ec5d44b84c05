// Reason texts and message construction for per-file failures.
#include "common/scan_exception.h"

namespace korvex {

// The cases mirror the values of failure_code, so
// failure_reason(static_cast<int>(failure_code::no_such_file)) gives "file does not exist".
const char* failure_reason(int code) {
    switch (code) {
        case 0:
            return "file below threshold";
        case 1:
            return "skipping binary file";
        case 2:
            return "file does not exist";
        case 3:
            return "file <=1 byte";
        case 4:
            return "invalid response";
        case 5:
            return "empty response (token invalid?)";
        case 6:
            return "skipping symlink";
        case 7:
            return "skipping special file";
        default:
            return "?";
    }
}

namespace {

// Empty parts are left out: code 2 with "a.txt" and no response gives "scan exception: file does
// not exist, filename: a.txt".
std::string build_message(int code, const std::string& file_name, const std::string& response) {
    std::string message = "scan exception: ";
    message += failure_reason(code);
    if (!file_name.empty()) message += ", filename: " + file_name;
    if (!response.empty()) message += ", response: " + response;
    return message;
}

}  // namespace

// The base class is built first, from the parameters, before they are moved into the members.
// code_ keeps the raw int, so a code outside the table reads "?" in the message but is stored as
// given.
scan_exception::scan_exception(int code, std::string file_name, std::string response)
    : base_exception(build_message(code, file_name, response)),
      code_(code),
      file_name_(std::move(file_name)),
      response_(std::move(response)) {}

scan_exception::scan_exception(failure_code code, std::string file_name, std::string response)
    : scan_exception(static_cast<int>(code), std::move(file_name), std::move(response)) {}

}  // namespace korvex
