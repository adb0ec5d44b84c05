// The program entry: settings, log, one action, exit status.
#include "app/entry.h"

#include <fmt/core.h>

namespace korvex {

int run_main(int, char**) {
    fmt::print("KORVEX Command Line Interface (CLI) {} (build {})\n", "3.0.16", "925efa8");
    return 0;
}

}  // namespace korvex
