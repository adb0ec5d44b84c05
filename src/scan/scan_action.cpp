// The scan action: walk the targets and scan every file found.
#include "scan/scan_action.h"

#include "common/not_available.h"

namespace korvex {

void run_action_scan(const options_cli&, const std::vector<boost::filesystem::path>&) {
    throw not_available_exception("scanning");
}

}  // namespace korvex
