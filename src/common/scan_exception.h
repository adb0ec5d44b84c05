// The failure of one scanned file: a per-file result, not the end of the run.
#pragma once

#include "common/base_exception.h"

#include <string>

namespace korvex {

enum class failure_code : int {
    below_threshold = 0,
    binary_file = 1,
    no_such_file = 2,
    too_small = 3,
    invalid_response = 4,
    empty_response = 5,
    symlink_skipped = 6,
    special_file = 7,  // FIFOs, sockets and devices are never opened for reading
};

// The reason text of a failure code; "?" for codes outside the table.
const char* failure_reason(int code);

class scan_exception : public base_exception {
  public:
    scan_exception(failure_code code, std::string file_name, std::string response = {});
    scan_exception(int code, std::string file_name, std::string response = {});

    int code() const { return code_; }
    const std::string& file_name() const { return file_name_; }
    const std::string& response() const { return response_; }

  private:
    int code_;
    std::string file_name_;
    std::string response_;
};

}  // namespace korvex
