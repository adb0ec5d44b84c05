// The ctest set-up and clean-up steps around the tests that need PostgreSQL: "start DIR" leaves
// a private server running in DIR for all test programs, "stop DIR" ends it and removes DIR.
#include "support/postgres_instance.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    const std::string usage = "usage: postgres_fixture start|stop DIR\n";
    if (argc != 3) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    const std::string command = argv[1];
    try {
        if (command == "start") {
            korvex::test::postgres_instance server(argv[2]);
            server.release();
            std::printf("PostgreSQL running in %s\n", argv[2]);
            return 0;
        }
        if (command == "stop") {
            korvex::test::postgres_instance::stop_at(argv[2]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "postgres_fixture: %s\n", e.what());
        return 1;
    }
    std::fputs(usage.c_str(), stderr);
    return 2;
}
