// The six lines of C whose fingerprint and payload the golden tests pin byte for byte.
#pragma once

#include <string>

namespace korvex::test {

// 77 bytes: tabs, doubled blanks, terminators inside lines and a two-byte line.
inline const std::string worked_example_text =
    "int Total = 0;\n"
    "for (i = 0; i < N; i++) {\n"
    "\tTotal  +=  i;\n"
    "\tok;\n"
    "}\n"
    "return Total;\n";

}  // namespace korvex::test
