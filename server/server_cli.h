// The korvex-server command line: index components, manage tokens, import vulnerabilities,
// serve. Runs on the main thread; serve starts the worker threads of the HTTP front.
#pragma once

#include "common/base_exception.h"

#include <string>
#include <vector>

namespace korvex::server {

// A command line that cannot be run as given; printed with a pointer to --help.
class usage_exception : public base_exception {
  public:
    explicit usage_exception(const std::string& message) : base_exception(message) {}
};

std::string server_usage_text();

// Runs the command (args without the program name) and returns the exit status; messages of
// failures go to standard error.
int run_server_cli(const std::vector<std::string>& args);

}  // namespace korvex::server
