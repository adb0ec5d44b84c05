// Running the one action a run selected.
#include "app/dispatch.h"

#include "app/credits_text.h"
#include "app/host_token_check.h"
#include "app/options_cli.h"
#include "app/report_options.h"
#include "app/usage_text.h"
#include "common/result_writer.h"
#include "common/version.h"
#include "diag/benchmark.h"
#include "diag/test_route.h"
#include "fingerprint/proxy_password.h"
#include "report/report_observer.h"
#include "scan/scan_action.h"
#include "scan/stdin_actions.h"
#include "web/list_actions.h"
#include "web/requests.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

namespace korvex {

namespace {

// Scans and payload submissions need the server only when they do not print hash records.
void require_server_unless_local(const options_cli& settings) {
    // In local mode this returns with no check at all, so a missing host or token goes unnoticed
    // here. Otherwise a failing check ends the process with status 1.
    if (!settings.local_mode()) require_host_and_token(settings);
}

// Ends the process with status 1 when no --whitelist name was given. option_name only labels the
// message, so the add and remove cases each name the option that needed it.
void require_whitelist(const options_cli& settings, const char* option_name) {
    if (!settings.cmd_whitelist) {
        fmt::print(stderr, "{} requires --whitelist\n", option_name);
        std::exit(1);
    }
}

// A scan with no report asked for runs exactly as it always did: nothing observes it.
int run_scan_with_reports(const options_cli& settings, result_writer& out) {
    // When the options ask for no report, the scan runs with no observer attached and the status
    // is always 0.
    const report::report_settings reports = report_settings_of(settings);
    if (!reports.any()) {
        run_action_scan(settings.scanning, settings.connection, out, settings.targets);
        return 0;
    }
    // The report is given standard error, while the result writer was built on standard output.
    report::scan_report report(reports, stderr);
    report::report_observer observer(report, settings.local_mode());
    // The observer is attached before the scan starts, so it sees every result the writer passes
    // on. The report and the observer are locals that outlive the scan call.
    out.attach(observer);
    // The two callbacks tell the report of each file found and of the end of the walk. They
    // capture the report by reference, which holds because the scan returns before the report
    // leaves scope.
    run_action_scan(settings.scanning, settings.connection, out, settings.targets,
                    {[&report] { report.file_found(); }, [&report] { report.walk_finished(); }});
    // An empty result from finish() gives 0 and anything else gives policy_exit_status, so a scan
    // that ran to its end can still exit non-zero.
    return report.finish().empty() ? 0 : policy_exit_status;
}

}  // namespace

// Each case runs its check first. SCAN, READ_STDIN and TEST_CAL go through
// require_server_unless_local, the other server actions through require_host_and_token, and
// PASSWORD, HELP, VERSION and CREDITS need neither. A failed check ends the process with status 1
// before anything is done.
int dispatch_action(const options_cli& settings) {
    // Every result of the run goes through this writer; the scan's workers borrow it.
    result_writer out(stdout);
    const connection_settings& connection = settings.connection;
    const scan_settings& scanning = settings.scanning;
    const output_settings& output = scanning.output;
    switch (settings.action()) {
        case cli_action::SCAN:
            require_server_unless_local(settings);
            return run_scan_with_reports(settings, out);
        case cli_action::READ_STDIN:
            require_server_unless_local(settings);
            run_action_stdin(scanning, connection, out);
            return 0;
        case cli_action::TEST_CAL:
            require_server_unless_local(settings);
            run_action_test_cal(scanning, connection, out);
            return 0;
        case cli_action::MIRROR:
            require_host_and_token(settings);
            // cmd_mirror is read without a check, so an action of MIRROR must mean it holds a
            // value. The same holds for the cpe, whitelist and score-list arguments below.
            run_action_mirror(connection, scanning.marker, out, *settings.cmd_mirror);
            return 0;
        case cli_action::CPE:
            require_host_and_token(settings);
            run_action_cpe(connection, output, out, *settings.cmd_cpe);
            return 0;
        case cli_action::WHITELIST_LS:
            require_host_and_token(settings);
            run_action_whitelist_ls(connection, output, out, *settings.cmd_whitelist_ls);
            return 0;
        case cli_action::WHITELIST_ADD:
            require_host_and_token(settings);
            // Checked after the host and token, so a run lacking those reports that first.
            require_whitelist(settings, "--whitelist-add");
            run_action_whitelist_add(connection, output, out, *settings.cmd_whitelist,
                                     *settings.cmd_whitelist_add);
            return 0;
        case cli_action::WHITELIST_RM:
            require_host_and_token(settings);
            require_whitelist(settings, "--whitelist-rm");
            run_action_whitelist_rm(connection, output, out, *settings.cmd_whitelist,
                                    *settings.cmd_whitelist_rm);
            return 0;
        case cli_action::SCORE_LIST_LS:
            require_host_and_token(settings);
            run_action_score_list_ls(connection, output, out);
            return 0;
        case cli_action::SCORE_LIST_SET:
            require_host_and_token(settings);
            run_action_score_list_set(connection, output, out, *settings.cmd_score_list_set);
            return 0;
        case cli_action::SCORE_LIST_CLEAR:
            require_host_and_token(settings);
            run_action_score_list_clear(connection, output, out, *settings.cmd_score_list_clear);
            return 0;
        case cli_action::TEST_NOMATCH:
            require_host_and_token(settings);
            // Test-nomatch and the benchmark pass their own exit status back; the other server
            // actions give 0 once they return.
            return run_action_test_nomatch(scanning, connection);
        case cli_action::TEST_ROUTE:
            require_host_and_token(settings);
            run_action_test_route(connection);
            return 0;
        case cli_action::TEST_BENCHMARK:
            require_host_and_token(settings);
            return run_action_test_benchmark(scanning, connection);
        case cli_action::PASSWORD:
            // Without a password value an empty string is passed.
            print_secure_pass_line(settings.cmd_password.value_or(""));
            return 0;
        case cli_action::HELP:
            // A program started with an empty argument vector still gets a readable synopsis.
            fmt::print("{}\n", print_usage(settings.argc > 0 && settings.argv[0] != nullptr
                                               ? settings.argv[0]
                                               : "korvex"));
            return 0;
        case cli_action::VERSION:
            fmt::print("{}\n", version_banner());
            return 0;
        case cli_action::CREDITS:
            fmt::print("{}\n", credits_text());
            return 0;
        // Every cli_action value has a case, so only NONE, or a value outside the enumeration,
        // reaches the message below and status 1.
        case cli_action::NONE:
            break;
    }
    fmt::print(stderr, "Not sure what to do, try --help\n");
    return 1;
}

}  // namespace korvex
