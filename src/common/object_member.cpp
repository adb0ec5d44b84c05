// Adding a member to the objects of a JSON-lines answer.
#include "common/object_member.h"

namespace korvex {

void put_with_member(std::string_view answer, std::string_view member,
                     const std::function<void(std::string_view)>& put) {
    // This is the member without its last character, the comma, for use in an empty object.
    const std::string_view only_member = member.substr(0, member.empty() ? 0 : member.size() - 1);
    std::size_t done = 0;
    // Only line starts are tested: `line` jumps past each line feed, and `done` marks how much of
    // the answer has been handed on. With member "\"f\":1," the text "{\"a\":2}\n{}" goes out as
    // "{", "\"f\":1,", "\"a\":2}\n{", "\"f\":1", "}".
    for (std::size_t line = 0; line < answer.size();) {
        if (answer[line] == '{') {
            put(answer.substr(done, line + 1 - done));
            done = line + 1;
            const std::size_t next = answer.find_first_not_of(" \t\r\n", done);
            const bool empty_object = next != std::string_view::npos && answer[next] == '}';
            const std::string_view added = empty_object ? only_member : member;
            if (!added.empty()) put(added);
        }
        const std::size_t end = answer.find('\n', line);
        if (end == std::string_view::npos) break;
        line = end + 1;
    }
    if (done < answer.size()) put(answer.substr(done));
}

}  // namespace korvex
