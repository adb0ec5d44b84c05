// Classifying a written result for the reports.
#include "report/report_observer.h"

#include "common/scan_exception.h"

namespace korvex::report {

// Each text of the result is copied into a string the event owns. Without a failure the file is
// answered and fingerprinted; with one, its failure code picks failed or skipped.
file_event event_of(const file_report& report) {
    file_event event;
    event.path = std::string(report.path);
    if (report.md5) event.md5 = std::string(*report.md5);
    event.size = report.size;
    if (report.failure == nullptr) {
        event.state = file_state::answered;
        event.answer = std::string(report.answer);
        event.fingerprinted = true;
        return event;
    }
    const auto code = static_cast<failure_code>(report.failure->code());
    event.reason = failure_reason(report.failure->code());
    switch (code) {
        case failure_code::invalid_response:
        case failure_code::empty_response:
            // The file was fingerprinted and sent; the answer failed.
            event.state = file_state::failed;
            event.fingerprinted = true;
            break;
        // A file that is gone is counted as a failure, not a skip, though it was never
        // fingerprinted.
        case failure_code::no_such_file:
            event.state = file_state::failed;
            break;
        // Every other failure code counts as skipped, with fingerprinted left at file_event's
        // default.
        default:
            event.state = file_state::skipped;
            break;
    }
    return event;
}

}  // namespace korvex::report
