// Turning the report options into the report layer's settings.
#include "app/report_options.h"

#include "app/options_cli.h"
#include "common/version.h"

#include <unistd.h>
#include <boost/filesystem/operations.hpp>

namespace korvex {

report::report_settings report_settings_of(const options_cli& settings) {
    report::report_settings reports;
    // Drawn on a terminal only while the results go elsewhere: on the same terminal the line
    // would be torn by every result.
    reports.progress =
        settings.cmd_progress.value_or(isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) == 0);
    reports.summary = settings.cmd_summary.value_or(false);
    reports.summary_json_path = settings.cmd_summary_json.value_or("");
    try {
        reports.fail_rules = report::parse_fail_rules(settings.fail_on);
    } catch (const report::fail_rule_error& e) {
        throw base_exception(std::string("--fail-on: ") + e.what());
    }
    for (const std::string& target : settings.cmd_sboms) {
        try {
            reports.sboms.push_back(report::parse_sbom_target(target));
        } catch (const report::report_error& e) {
            throw base_exception(std::string("--sbom: ") + e.what());
        }
    }
    // The project is what CI checks out and scans from: the current directory.
    boost::system::error_code error;
    const std::string here = boost::filesystem::current_path(error).filename().string();
    reports.project_name = here.empty() || here == "/" ? "project" : here;
    reports.tool_version = client_version;
    return reports;
}

}  // namespace korvex
