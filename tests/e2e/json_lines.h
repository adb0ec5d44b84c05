// Reading the client's scan output as JSON lines: every line whole, every file named once.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>

namespace korvex::test {

// Every output line parsed as one JSON object, keyed by the name it carries; a cut last line, a
// line that is not a whole object and a name printed twice are test failures.
inline std::map<std::string, nlohmann::json> answers_by_name(const std::string& out) {
    std::map<std::string, nlohmann::json> answers;
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "last line cut: " << out;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(answer.is_object()) << "not a whole answer: " << line;
        if (!answer.is_object()) continue;
        const std::string name = answer.value("filename", "");
        EXPECT_TRUE(answers.emplace(name, answer).second) << "printed twice: " << name;
    }
    return answers;
}

}  // namespace korvex::test
