// The release and build identifiers of this client and the banner that shows them.
#pragma once

#include <fmt/core.h>

#include <string>

namespace korvex {

inline constexpr const char* client_version = "3.0.16";
inline constexpr const char* client_build = "925efa8";

inline std::string version_banner() {
    return fmt::format("KORVEX Command Line Interface (CLI) {} (build {})", client_version,
                       client_build);
}

}  // namespace korvex
