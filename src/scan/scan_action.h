// The scan action: walk the targets and scan every file found.
#pragma once

#include <boost/filesystem/path.hpp>

#include <functional>
#include <vector>

namespace korvex {

class options_cli;
class result_writer;

// What the walk tells while it runs: each file queued, then its end.
struct walk_events {
    std::function<void()> file_queued;
    std::function<void()> finished;
};

void run_action_scan(const options_cli& settings, result_writer& out,
                     const std::vector<boost::filesystem::path>& targets,
                     const walk_events& events = {});

}  // namespace korvex
