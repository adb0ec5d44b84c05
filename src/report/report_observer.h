// Hands the results the writer has written to a scan's reports: the bridge between the result
// writer's per-file notices and the report layer's file events.
// Thread-safe as the writer calls it: under the writer's lock, from any worker thread.
#pragma once

#include "common/result_writer.h"
#include "report/scan_report.h"

namespace korvex::report {

// The file event of a result: skipped for the failures that are a choice or a property of the
// file (too small, binary, below threshold, a link, a special file), failed for the rest.
file_event event_of(const file_report& report);

class report_observer final : public result_observer {
  public:
    // In local mode the text of a result is a hash record, not an answer to read.
    report_observer(scan_report& report, bool local_mode) : report_(report), local_(local_mode) {}
    void on_file(const file_report& report) override {
        file_event event = event_of(report);
        if (local_) event.answer.clear();
        report_.file_done(event);
    }

  private:
    scan_report& report_;
    const bool local_;
};

}  // namespace korvex::report
