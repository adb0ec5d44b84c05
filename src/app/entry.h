// The program entry: settings, log, one action, exit status.
#pragma once

namespace korvex {

// Runs one whole invocation and returns the process exit status.
int run_main(int argc, char** argv);

}  // namespace korvex
