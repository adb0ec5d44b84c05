// A private PostgreSQL server for tests: initdb in a fresh directory, started with pg_ctl on a
// Unix socket directory of its own, stopped and removed when destroyed. One thread owns it.
#pragma once

#include <string>
#include <vector>

namespace korvex::test {

class postgres_instance {
  public:
    // Throws std::runtime_error when PostgreSQL's programs are missing or the server fails.
    postgres_instance();
    ~postgres_instance();
    postgres_instance(const postgres_instance&) = delete;
    postgres_instance& operator=(const postgres_instance&) = delete;

    // Makes an empty database and returns the libpq connection string that reaches it.
    std::string create_database(const std::string& name) const;
    // The connection string of the server's own "postgres" database.
    std::string connection(const std::string& database = "postgres") const;

  private:
    std::string run_tool(const std::string& tool, const std::vector<std::string>& args) const;

    std::string bin_;
    std::string root_;
    bool started_ = false;
};

// One server for the whole test program, started on first use and stopped at its exit.
postgres_instance& shared_postgres();

}  // namespace korvex::test
