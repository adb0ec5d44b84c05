// Tells the client's requests apart by their form fields and answers each from the index:
// scan, mirror, whitelists, score list, CPE lookup and route test. Thread-safe: each call takes
// a database session of its own from a pool; match ids need no shared state.
#pragma once

#include "server/index_store.h"
#include "server/match_id.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::server {

struct router_settings {
    std::string database;
    std::chrono::seconds match_age{3600};
    // Bigger answers are refused: the server builds each whole in memory.
    std::size_t max_answer = std::size_t{64} << 20;
};

class request_router {
  public:
    // Opens one session at once, so a database that cannot be opened fails here.
    explicit request_router(router_settings settings);
    ~request_router();
    request_router(const request_router&) = delete;
    request_router& operator=(const request_router&) = delete;

    // The answer body for one form body; empty when the token is missing or unknown.
    std::string answer(std::string_view body, std::string_view peer = {});
    // Whether the token names an account: the front asks as soon as the field is in.
    bool knows_token(const std::string& token);

  private:
    class session_lease;
    std::unique_ptr<index_store> take_session();
    void give_back(std::unique_ptr<index_store> session);

    const router_settings settings_;
    std::optional<match_ids> ids_;  // made from the first session's key
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<index_store>> idle_;
};

// The station list of the route test for this server, naming its index backend.
std::string route_answer(const char* backend);

}  // namespace korvex::server
