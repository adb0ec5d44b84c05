// The scan action: walk the targets and scan every file found.
#include "scan/scan_action.h"

#include "scan/scan_engine.h"
#include "scan/target_walk.h"

namespace korvex {

void run_action_scan(const scan_settings& settings, const connection_settings& connection,
                     result_writer& out, const std::vector<boost::filesystem::path>& targets,
                     const walk_events& events) {
    // The engine caps settings.threads through scan_thread_count, and the progress hook here does
    // nothing.
    start_scan_engine(
        settings.threads, settings, out,
        [&](work_queue& work, error_queue& errors) {
            // The walk runs on this thread as the feeder, and `finished` fires only when
            // walk_targets returns without throwing.
            walk_targets(targets, settings, work, errors, events.file_queued);
            if (events.finished) events.finished();
        },
        [](int, int) {}, worker_connections(connection, settings.output.local_records));
}

}  // namespace korvex
