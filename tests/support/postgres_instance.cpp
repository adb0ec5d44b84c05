// A private PostgreSQL server for tests.
#include "support/postgres_instance.h"

#include "support/run_process.h"

#include <glob.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace korvex::test {

namespace {

// Debian keeps the server programs out of PATH, one directory per major version; the newest
// wins. KORVEX_PG_BIN names another directory.
std::string find_bin_directory() {
    // When the variable is set, its value is used as it is and nothing is searched.
    if (const char* chosen = std::getenv("KORVEX_PG_BIN")) return chosen;
    glob_t found{};
    std::vector<std::string> dirs;
    // glob returns nonzero when nothing matches. `found` is freed below in either case.
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            dirs.push_back(std::filesystem::path(found.gl_pathv[i]).parent_path().string());
        }
    }
    globfree(&found);
    if (dirs.empty()) {
        throw std::runtime_error(
            "PostgreSQL's initdb not found: install the postgresql package "
            "(scripts/install-deps.sh)");
    }
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
        // Sorting by length first puts numeric versions in order. ".../9/bin" comes before
        // ".../16/bin", whereas plain string order would make "9" the newest.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return dirs.back();
}

// PostgreSQL refuses to run as root, and CI runs as root: the server then runs as "nobody".
bool running_as_root() {
    return geteuid() == 0;
}

}  // namespace

// bin_ is resolved in the initializer, so a missing installation throws before any directory is
// made.
postgres_instance::postgres_instance(const std::string& root) : bin_(find_bin_directory()) {
    if (root.empty()) {
        // mkdtemp replaces the XXXXXX in place, so afterwards the array holds the new path.
        char pattern[] = "/tmp/korvex-pg-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("cannot make a PostgreSQL directory");
        }
        root_ = pattern;
    } else {
        // A fixed root is first wiped, stopping any server still running in it, so that mkdir
        // starts from nothing. mkdir fails if the directory still exists or its parent is missing.
        stop_at(root);
        root_ = root;
        if (mkdir(root_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + root_);
    }
    if (running_as_root()) {
        const passwd* nobody = getpwnam("nobody");
        // The directory is handed to nobody because run_tool runs every tool as nobody when the
        // test runs as root, and those tools must write here.
        if (nobody == nullptr || chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + root_ + " to the user nobody");
        }
    }
    // Trust authentication with the superuser korvex is why connection() needs no password.
    run_tool("initdb", {"-D", root_ + "/data", "-U", "korvex", "--auth=trust", "-E", "UTF8",
                        "--locale=C", "--no-sync"});
    // Throw-away data: durability is traded for speed, and no TCP port is opened at all.
    std::ofstream conf(root_ + "/data/postgresql.conf", std::ios::app);
    // An empty listen_addresses leaves only the Unix socket in root_. That is why connection()
    // passes root_ as the host.
    conf << "listen_addresses = ''\n"
         << "unix_socket_directories = '" << root_ << "'\n"
         << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
         << "max_connections = 200\n";
    conf.close();
    // -w makes pg_ctl wait, at most 60 seconds, until the server accepts connections.
    run_tool("pg_ctl",
             {"-D", root_ + "/data", "-l", root_ + "/server.log", "-w", "-t", "60", "start"});
    // owned_ is set only after a successful start, so the destructor stops and removes only a
    // server this object started.
    owned_ = true;
}

// owned_ stays false here, so destroying an attached instance leaves the other process's server
// running.
postgres_instance::postgres_instance(attached, const std::string& root)
    : bin_(find_bin_directory()), root_(root) {}

postgres_instance postgres_instance::attach(const std::string& root) {
    return postgres_instance(attached{}, root);
}

void postgres_instance::stop_at(const std::string& root) {
    if (std::filesystem::exists(root + "/data/postmaster.pid")) {
        try {
            // Immediate mode skips the checkpoint, since the data is deleted straight after.
            attach(root).run_tool("pg_ctl",
                                  {"-D", root + "/data", "-m", "immediate", "-w", "stop"});
        } catch (const std::exception&) {
            // Already gone: the directory is removed all the same.
        }
    }
    std::error_code ignored;
    // The error_code overload means a missing or partly removable directory never throws.
    std::filesystem::remove_all(root, ignored);
}

postgres_instance::~postgres_instance() {
    if (owned_) stop_at(root_);
}

std::string postgres_instance::run_tool(const std::string& tool,
                                        const std::vector<std::string>& args) const {
    std::vector<std::string> words;
    std::string program = bin_ + "/" + tool;
    // setpriv drops to nobody/nogroup with no supplementary groups before running the tool.
    if (running_as_root()) {
        words = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", program};
        program = "setpriv";
    }
    words.insert(words.end(), args.begin(), args.end());
    process_options options;
    options.cwd = root_;
    // The child otherwise gets only PATH and HOME from run_process's defaults. HOME is pointed at
    // root_.
    options.environment["HOME"] = root_;
    options.timeout = std::chrono::seconds(90);
    const process_result result = run_process(program, words, options);
    if (result.status != 0) {
        // The server log is added to the message, so a failed pg_ctl start shows the server's own
        // output. It is empty when the log does not exist.
        std::ifstream log(root_ + "/server.log");
        const std::string server_log((std::istreambuf_iterator<char>(log)),
                                     std::istreambuf_iterator<char>());
        throw std::runtime_error(tool + " failed (" + std::to_string(result.status) +
                                 "): " + result.err + result.out + server_log);
    }
    return result.out;
}

std::string postgres_instance::connection(const std::string& database) const {
    return "host=" + root_ + " user=korvex dbname=" + database;
}

std::string postgres_instance::create_database() const {
    // The process id keeps names distinct across test programs, and the counter keeps them
    // distinct within one. Process 4242's third call makes "t4242_3".
    static int made = 0;
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++made);
    run_tool("createdb", {"-h", root_, "-U", "korvex", name});
    return connection(name);
}

postgres_instance& shared_postgres() {
    // The instance is built on the first call and destroyed at program exit, which stops a server
    // only when this program owns it.
    static postgres_instance instance = [] {
        const char* root = std::getenv("KORVEX_TEST_POSTGRES");
        // An empty variable counts as unset.
        return root != nullptr && *root != '\0' ? postgres_instance::attach(root)
                                                : postgres_instance();
    }();
    return instance;
}

}  // namespace korvex::test
