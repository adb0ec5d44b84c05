// Storage of the process-wide logger.
#include "common/log.h"

namespace korvex::log {

namespace {
std::shared_ptr<spdlog::logger>& instance() {
    static std::shared_ptr<spdlog::logger> logger;
    return logger;
}
}  // namespace

spdlog::logger* get() {
    return instance().get();
}

void set(std::shared_ptr<spdlog::logger> logger) {
    instance() = std::move(logger);
}

}  // namespace korvex::log
