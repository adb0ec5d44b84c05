// The program entry: settings, log, one action, exit status.
#include "app/entry.h"

#include "app/dispatch.h"
#include "app/logging.h"
#include "app/options_cli.h"
#include "common/log.h"
#include "common/version.h"

#include <fmt/core.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace korvex {

int run_main(int argc, char** argv) {
    int status = 0;
    // On the heap so that the failure path can destroy it before printing, as a normal run does
    // before "END".
    auto settings = std::make_unique<options_cli>(argc, argv);
    try {
        settings->parse();
        setup_logging(settings->debug());
        LOG_INFO("Version: {}, Build: {}", client_version, client_build);
        LOG_INFO("Command Line: {}", command_line_for_log(argc, argv));
        LOG_INFO("Options:\n{}", options_summary(*settings));
        if (settings->config_path && settings->config) {
            LOG_INFO("config read: {}", *settings->config_path);
        } else {
            LOG_INFO("no config read");
        }
        status = dispatch_action(*settings);
        settings.reset();
    } catch (const std::exception& error) {
        settings.reset();
        fmt::print(stderr, "{}\n", error.what());
        LOG_ERROR("{}\n", error.what());
        status = 1;
    }
    LOG_INFO("END");
    return status;
}

}  // namespace korvex
