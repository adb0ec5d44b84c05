// The scan action's feeder: the targets and everything below directory targets, one work item
// per file. Runs on the engine's calling thread; touches the workers only through the queues.
#pragma once

#include "scan/scan_engine.h"
#include "scan/scan_settings.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <vector>

namespace korvex {

// Queues every file of the targets that the exclusion list keeps. Abandons a directory target
// once a worker has reported an error; a failure while walking a directory target raises
// file_utils::filesystem_exception.
// Called on the walking thread after each file is queued (the progress line counts them).
using walk_listener = std::function<void()>;

void walk_targets(const std::vector<boost::filesystem::path>& targets,
                  const scan_settings& settings, work_queue& work, const error_queue& errors,
                  const walk_listener& listener = {});

}  // namespace korvex
