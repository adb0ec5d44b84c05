// The --test-route action: the stations a request passes, and the time it took.
#pragma once

namespace korvex {

class options_cli;

void run_action_test_route(const options_cli& settings);

}  // namespace korvex
