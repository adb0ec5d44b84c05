// Actions that submit a ready payload: one hash record from standard input, or the calendar test.
#pragma once

namespace korvex {

class options_cli;
class result_writer;

void run_action_stdin(const options_cli& settings, result_writer& out);
void run_action_test_cal(const options_cli& settings, result_writer& out);

}  // namespace korvex
