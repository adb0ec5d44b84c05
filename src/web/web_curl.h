// The libcurl connection: one easy handle per connection, reused for every request it makes.
// A connection belongs to one thread at a time; libcurl's global set-up is made once per process.
#pragma once

#include "web/transfer_guard.h"
#include "web/web.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace korvex {

class web_curl final : public web {
  public:
    // Raises web_operation_failed when libcurl cannot be set up or yields no handle.
    web_curl(std::string base_url, std::string token, const connection_settings& settings);

    std::string post(const std::string& url, const std::string& body) override;

  private:
    struct handle_deleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };

    void set_options(const std::string& url, const std::string& body);
    // One transfer; raises web_operation_failed with the retry reason when it fails.
    void perform_once(int attempts);

    // A copy: a connection may outlive the record it was opened from.
    const connection_settings settings_;
    std::unique_ptr<CURL, handle_deleter> handle_;
    // Holds the answer of the transfer in flight and stops it at the size or stall bound.
    transfer_guard guard_;
};

}  // namespace korvex
