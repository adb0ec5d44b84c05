// Actions that submit a ready payload: one hash record from standard input, or the calendar test.
#pragma once

#include "scan/scan_settings.h"
#include "web/connection_settings.h"

namespace korvex {

class result_writer;

// Each submits one payload on a connection to the first host entry, or writes its hash record
// when the output asks for local records.
void run_action_stdin(const scan_settings& settings, const connection_settings& connection,
                      result_writer& out);
void run_action_test_cal(const scan_settings& settings, const connection_settings& connection,
                         result_writer& out);

}  // namespace korvex
