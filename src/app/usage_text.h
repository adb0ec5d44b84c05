// The usage text printed by --help.
#pragma once

#include <string>

namespace korvex {

// The usage text with every "$0" replaced by `program_name` used as a regex replacement format.
std::string print_usage(const std::string& program_name);

}  // namespace korvex
