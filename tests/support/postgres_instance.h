// A private PostgreSQL server for tests: initdb in a directory of its own, started with pg_ctl on
// that directory as its Unix socket directory, stopped and removed when destroyed. ctest starts
// one for all test programs (KORVEX_TEST_POSTGRES names its directory); a test program run by
// hand starts its own. One thread owns an instance.
#pragma once

#include <string>
#include <vector>

namespace korvex::test {

class postgres_instance {
  public:
    // A server in a fresh temporary directory, or in `root` (made anew). Throws
    // std::runtime_error when PostgreSQL's programs are missing or the server fails.
    explicit postgres_instance(const std::string& root = "");
    // The server another process started in `root`: used, neither started nor stopped.
    static postgres_instance attach(const std::string& root);
    // Stops a server left running in `root`, if any, and removes the directory.
    static void stop_at(const std::string& root);
    ~postgres_instance();
    postgres_instance(const postgres_instance&) = delete;
    postgres_instance& operator=(const postgres_instance&) = delete;

    // Makes an empty database with a name unique to this process and returns the libpq
    // connection string that reaches it.
    std::string create_database() const;
    // Leaves the server running when this object goes (for the ctest set-up step).
    void release() { owned_ = false; }
    // The connection string of the server's own "postgres" database.
    std::string connection(const std::string& database = "postgres") const;

  private:
    struct attached {};
    postgres_instance(attached, const std::string& root);
    std::string run_tool(const std::string& tool, const std::vector<std::string>& args) const;

    std::string bin_;
    std::string root_;
    bool owned_ = false;
};

// One server for the whole test program, started on first use and stopped at its exit.
postgres_instance& shared_postgres();

}  // namespace korvex::test
