// Running the one action a run selected.
#pragma once

namespace korvex {

class options_cli;

// Runs the selected action (after the host and token check for server actions) and returns the
// exit status. May end the process at once with status 1 when a precondition fails.
int dispatch_action(const options_cli& settings);

}  // namespace korvex
