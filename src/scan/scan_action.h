// The scan action: walk the targets and scan every file found.
#pragma once

#include <boost/filesystem/path.hpp>

#include <vector>

namespace korvex {

class options_cli;
class result_writer;

void run_action_scan(const options_cli& settings, result_writer& out,
                     const std::vector<boost::filesystem::path>& targets);

}  // namespace korvex
