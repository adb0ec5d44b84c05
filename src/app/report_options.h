// The reports a scan is asked for, from the command line, the configuration file and the
// terminal: the one place that turns those options into the report layer's settings.
#pragma once

#include "report/scan_report.h"

namespace korvex {

class options_cli;

// The status of a run that met a --fail-on rule; 1 stays "the run itself failed".
inline constexpr int policy_exit_status = 2;

// Raises base_exception for a rule or a bill-of-materials target that cannot be read.
report::report_settings report_settings_of(const options_cli& settings);

}  // namespace korvex
