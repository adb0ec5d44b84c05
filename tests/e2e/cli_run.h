// Runs the built client in its own temporary working directory and reads its diagnostic log.
#pragma once

#include "support/run_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex::test {

class cli_run {
  public:
    cli_run() { options.cwd = dir.path(); }

    process_result run(const std::vector<std::string>& args) {
        return run_process(KORVEX_BINARY, args, options);
    }
    std::string log() const { return dir.read_file("korvex.log"); }

    // The protected form of `password`: the value of the line "cli_proxy_secure_pass=..." that
    // `korvex --password` prints. Empty, with a test failure, when the run does not print it.
    std::string secure_password(const std::string& password) {
        const process_result encrypted = run({"--password", password});
        EXPECT_EQ(encrypted.status, 0) << encrypted.err;
        const std::string prefix = "cli_proxy_secure_pass=";
        if (encrypted.out.rfind(prefix, 0) != 0 || encrypted.out.back() != '\n') {
            ADD_FAILURE() << "no protected password in: " << encrypted.out;
            return {};
        }
        return encrypted.out.substr(prefix.size(), encrypted.out.size() - prefix.size() - 1);
    }

    // The options dump of the last run's log: the lines after "Options:" up to the next log line.
    std::string options_dump() const {
        const std::string text = log();
        const auto header = text.rfind("| Options:\n");
        if (header == std::string::npos) return {};
        const auto start = header + 11;
        const auto end = text.find("\n|", start);
        return text.substr(start, end == std::string::npos ? end : end + 1 - start);
    }

    // The messages of the log, without the time, thread and level prefix of each line.
    std::vector<std::string> messages() const {
        std::vector<std::string> lines;
        const std::string text = log();
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            const auto body = line.find("| ");
            if (!line.empty() && line[0] == '|' && body != std::string::npos) {
                lines.push_back(line.substr(body + 2));
            }
            pos = end + 1;
        }
        return lines;
    }

    temp_dir dir;
    process_options options;
};

}  // namespace korvex::test
