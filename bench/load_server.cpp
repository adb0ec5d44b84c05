// The loopback matching server of bench/load_bench.sh: the tests' scripted server answering every
// request with a no-match object. Prints its port, serves until standard input closes, then
// prints how many requests came and how many of them repeated an earlier body.
#include "support/test_server.h"

#include <cstdio>
#include <iostream>
#include <set>
#include <string>

int main() {
    using namespace korvex::test;
    test_server server;
    server.respond(answer::json(R"({"match":"none"})"));
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    const auto requests = server.requests();
    std::set<std::string> bodies;
    for (const recorded_request& request : requests) bodies.insert(request.body);
    std::printf("requests: %zu, repeated: %zu, connections: %zu\n", requests.size(),
                requests.size() - bodies.size(), server.connection_count());
    return 0;
}
