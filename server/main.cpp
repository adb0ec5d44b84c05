// The korvex-server program: its command line does all the work.
#include "server/server_cli.h"

int main(int argc, char** argv) {
    return korvex::server::run_server_cli(std::vector<std::string>(argv + 1, argv + argc));
}
