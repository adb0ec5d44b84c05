// Settings aimed at one scripted loopback server, and a debug log captured in memory.
#pragma once

#include "common/log.h"
#include "support/test_server.h"
#include "web/connection_settings.h"
#include "web/scan_query.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace korvex::test {

inline constexpr const char* secret_token = "Sup3rSecretTok";

class loopback_test : public ::testing::Test {
  protected:
    void SetUp() override {
        // libcurl honours these when no proxy is configured; the tests must reach loopback.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
        settings.hosts = {server.url()};
        settings.token = secret_token;
    }
    void TearDown() override { log::set(nullptr); }

    // Sends every later log statement, debug level included, to `log_text()`.
    void capture_log() {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_stream_);
        auto logger = std::make_shared<spdlog::logger>("web_test", sink);
        logger->set_level(spdlog::level::debug);
        log::set(logger);
    }
    std::string log_text() const { return log_stream_.str(); }

    static long thread_id() { return static_cast<long>(syscall(SYS_gettid)); }

    test_server server;
    connection_settings settings;
    scan_query query;

  private:
    std::ostringstream log_stream_;
};

}  // namespace korvex::test
