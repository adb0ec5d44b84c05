// Lookups in the parsed configuration file and the splitting of list-valued settings.
// Read-only on the reader, so safe from several threads at once.
#pragma once

#include <INIReader.h>

#include <string>
#include <vector>

namespace korvex {

// inih's string lookup, then every leading and every trailing double quote removed.
std::string get_string_setting(const INIReader& config, const std::string& section,
                               const std::string& key, const std::string& fallback);
// The same in section "CLI".
std::string get_cli_string(const INIReader& config, const std::string& key,
                           const std::string& fallback);
// inih's boolean lookup in section "CLI"; quotes are not removed, so "false" quoted is unreadable.
bool get_cli_bool(const INIReader& config, const std::string& key, bool fallback);
// inih's integer lookup in section "CLI" (strtol base 0: 0x10 is 16, 010 is 8).
long get_cli_integer(const INIReader& config, const std::string& key, long fallback);

// The pieces of `text` between runs of commas and white space. A separator at the start gives an
// empty first item, one at the end no trailing item, and an empty text one empty item.
std::vector<std::string> split_list(const std::string& text);

}  // namespace korvex
