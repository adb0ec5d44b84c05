// The --test-route action: the stations a request passes, and the time it took.
#pragma once

#include "web/connection_settings.h"

namespace korvex {

void run_action_test_route(const connection_settings& settings);

}  // namespace korvex
