// A real HTTP proxy with Basic authentication on loopback, for proxy tests: tinyproxy in the
// foreground, with its configuration and log in a temporary directory. One thread owns it.
#pragma once

#include "support/run_process.h"

#include <sys/types.h>

#include <string>

namespace korvex::test {

class tinyproxy {
  public:
    static constexpr const char* binary = "/usr/bin/tinyproxy";
    // False where the package is not installed; tests skip then.
    static bool available();

    // Starts the proxy for `user`:`password` and waits until it accepts connections.
    // Throws std::runtime_error when it does not come up.
    tinyproxy(const std::string& user, const std::string& password);
    ~tinyproxy();
    tinyproxy(const tinyproxy&) = delete;
    tinyproxy& operator=(const tinyproxy&) = delete;

    int port() const { return port_; }
    // What the proxy wrote so far (its log goes to this file).
    std::string log() const;

  private:
    temp_dir dir_;
    int port_ = -1;
    pid_t pid_ = -1;
};

}  // namespace korvex::test
