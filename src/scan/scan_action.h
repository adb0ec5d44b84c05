// The scan action: walk the targets and scan every file found.
#pragma once

#include "scan/scan_settings.h"
#include "web/connection_settings.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <vector>

namespace korvex {

class result_writer;

// What the walk tells while it runs: each file queued, then its end.
struct walk_events {
    std::function<void()> file_queued;
    std::function<void()> finished;
};

// Workers connect to the hosts of `connection`, unless the output asks for local records.
void run_action_scan(const scan_settings& settings, const connection_settings& connection,
                     result_writer& out, const std::vector<boost::filesystem::path>& targets,
                     const walk_events& events = {});

}  // namespace korvex
