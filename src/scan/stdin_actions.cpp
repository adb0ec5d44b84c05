// Actions that submit a ready payload: one hash record from standard input, or the calendar test.
#include "scan/stdin_actions.h"

#include "common/not_available.h"

namespace korvex {

void run_action_stdin(const options_cli&) { throw not_available_exception("--stdin"); }
void run_action_test_cal(const options_cli&) { throw not_available_exception("--test-cal"); }

}  // namespace korvex
