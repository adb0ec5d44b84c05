// The --test-route action: the stations a request passes, and the time it took.
#include "diag/test_route.h"

#include "common/not_available.h"

namespace korvex {

void run_action_test_route(const options_cli&) { throw not_available_exception("--test-route"); }

}  // namespace korvex
