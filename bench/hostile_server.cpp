// The loopback server of bench/hostile_client_bench.sh: the tests' scripted server answering every
// request with one attack on the client, named by the first argument. Prints its port and serves
// until standard input closes.
#include "support/test_server.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

int main(int argc, char** argv) {
    using namespace korvex::test;
    const std::string nested(1000000, '[');
    const std::map<std::string, answer> attacks = {
        {"endless", answer::with_fault(fault::endless, R"({"match":"file","blob":")")},
        {"silent", answer::with_fault(fault::silent)},
        {"deep", answer::json(nested + std::string(nested.size(), ']'))},
        {"controls", answer::json("{\"match\":\"none\",\"note\":\"\x1b]0;owned\x07\x1b[2J\r\"}")},
    };
    const auto attack = argc == 2 ? attacks.find(argv[1]) : attacks.end();
    if (attack == attacks.end()) {
        std::fprintf(stderr, "usage: korvex_hostile_server endless|silent|deep|controls\n");
        return 2;
    }
    test_server server;
    server.respond(attack->second);
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
