// The diagnostic log set-up and the texts the entry writes to it at start.
// setup_logging runs once on the main thread before any worker starts.
#pragma once

#include <string>

namespace korvex {

class options_cli;

// With `debug`, appends to "korvex.log" in the current directory at debug level; otherwise a
// logger that writes nothing. Either becomes the global logger.
void setup_logging(bool debug);

// Every word followed by one blank; the values of secret options read "(hidden)".
std::string command_line_for_log(int argc, char** argv);

// One line per setting, as written after "Options:" at start.
std::string options_summary(const options_cli& settings);

}  // namespace korvex
