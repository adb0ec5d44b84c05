// The scan action: walk the targets and scan every file found.
#pragma once

#include <boost/filesystem/path.hpp>

#include <vector>

namespace korvex {

class options_cli;

void run_action_scan(const options_cli& settings,
                     const std::vector<boost::filesystem::path>& targets);

}  // namespace korvex
