// The scan and mirror requests, and the --mirror action.
#include "web/requests.h"

#include "common/not_available.h"

namespace korvex {

std::string request_scan(web&, const std::string&) { throw not_available_exception("the scan request"); }
std::string request_mirror(web&, const std::string&) { throw not_available_exception("--mirror"); }
void run_action_mirror(const options_cli&, const std::string&) { throw not_available_exception("--mirror"); }

}  // namespace korvex
