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
        {"none", answer::json(R"({"match":"none"})")},
        {"endless", answer::with_fault(fault::endless, R"({"match":"file","blob":")")},
        {"silent", answer::with_fault(fault::silent)},
        {"deep", answer::json(nested + std::string(nested.size(), ']'))},
        // Raw control bytes (invalid JSON), and valid JSON whose escapes and UTF-8 decode to them.
        {"controls", answer::json("{\"match\":\"none\",\"note\":\"\x1b]0;owned\x07\x1b[2J\r\"}")},
        {"escaped", answer::json(R"({"match":"none","note":"\u001b]0;owned\u0007\u009b2J)"
                                 "\xc2\x9b\x7f\"}")},
    };
    const auto attack = argc == 2 ? attacks.find(argv[1]) : attacks.end();
    if (attack == attacks.end()) {
        std::fprintf(stderr,
                     "usage: korvex_hostile_server none|endless|silent|deep|controls|escaped\n");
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
