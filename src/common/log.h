// The process-wide diagnostic logger and the statements every layer logs through.
// The logger is set once on the main thread before any worker starts and never replaced while
// workers run, so reading it needs no lock; spdlog's sink mutex keeps lines whole.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>

namespace korvex::log {

// Empty until the log is set up; statements made before then are dropped.
spdlog::logger* get();
void set(std::shared_ptr<spdlog::logger> logger);

}  // namespace korvex::log

// The level test comes before any formatting, so a run without --debug formats nothing.
#define KORVEX_LOG(level, ...)                                                \
    do {                                                                      \
        if (::spdlog::logger* korvex_logger_ = ::korvex::log::get();          \
            korvex_logger_ != nullptr && korvex_logger_->should_log(level)) { \
            korvex_logger_->log(level, __VA_ARGS__);                          \
        }                                                                     \
    } while (false)

#define LOG_DEBUG(...) KORVEX_LOG(::spdlog::level::debug, __VA_ARGS__)
#define LOG_INFO(...) KORVEX_LOG(::spdlog::level::info, __VA_ARGS__)
#define LOG_WARN(...) KORVEX_LOG(::spdlog::level::warn, __VA_ARGS__)
#define LOG_ERROR(...) KORVEX_LOG(::spdlog::level::err, __VA_ARGS__)
