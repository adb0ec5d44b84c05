// Hash record lines: writing records and failure lines, reading them back.
#include "fingerprint/hash_record.h"

#include "common/scan_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvex {
namespace {

TEST(hash_record, writing) {
    // A record is the byte length of the file name, a comma, the name, a comma and the payload.
    EXPECT_EQ("3,a.c,T", format_hash_record("a.c", "T"));
    // The comma inside the name counts towards the length of 5 and is not escaped.
    EXPECT_EQ("5,x,y.c,T", format_hash_record("x,y.c", "T"));
    // The length counts bytes: two 2-byte UTF-8 characters plus three ASCII bytes give 7.
    EXPECT_EQ("7,\xc3\xa9t\xc3\xa9.c,T", format_hash_record("\xc3\xa9t\xc3\xa9.c", "T"));
    EXPECT_EQ("0,,T", format_hash_record("", "T"));
    // A failure line puts "IGNORE:" and the reason in the payload, with spaces as underscores, a
    // final "." and a newline. The file name keeps its own space.
    EXPECT_EQ("8,data/x.c,IGNORE:file_below_threshold.\n",
              format_failure_line(scan_exception(failure_code::below_threshold, "data/x.c")));
    EXPECT_EQ("3,a b,IGNORE:empty_response_(token_invalid?).\n",
              format_failure_line(scan_exception(failure_code::empty_response, "a b")));
}

TEST(hash_record, reading) {
    struct row {
        const char* label;
        std::string line;
        std::string file_name;
        std::string payload;
    };
    // The name is kept only when a line has exactly three fields. Otherwise the name is empty and
    // the last field, or the whole line, is the payload. The leading number is read in the way
    // strtol reads it.
    const row rows[] = {
        {"record", "3,a.c,0abc", "a.c", "0abc"},
        {"comma in the name: four fields", "5,x,y.c,T", "", "T"},
        {"two fields", "a.c,T", "", "T"},
        {"one field", "0abc", "", "0abc"},
        {"empty input", "", "", ""},
        {"CR stays in the payload", "3,a.c,T\r", "a.c", "T\r"},
        {"strtol accepts blanks, a sign and trailing bytes", " +3xyz,a.c,T", "a.c", "T"},
        {"not a number parses as 0", "abc,,T", "", "T"},
        {"failure line", "8,data/x.c,IGNORE:file_below_threshold.", "data/x.c",
         "IGNORE:file_below_threshold."},
        {"bytes, not characters", "4,\xc3\xa9.c,T", "\xc3\xa9.c", "T"},
    };
    for (const auto& r : rows) {
        const hash_record record = parse_hash_record(r.line);
        EXPECT_EQ(r.file_name, record.file_name) << r.label;
        EXPECT_EQ(r.payload, record.payload_text) << r.label;
    }
    // A length that does not match the name is refused, including a non-number read as 0 against
    // "a.c" and a negative value. A value too large for the integer type gets its own message.
    const std::pair<std::string, std::string> refused[] = {
        {"4,a.c,T", "invalid data on stdin (filename size invalid)"},
        {"abc,a.c,T", "invalid data on stdin (filename size invalid)"},
        {"-3,a.c,T", "invalid data on stdin (filename size invalid)"},
        {"99999999999999999999,a.c,T", "invalid integer: 99999999999999999999"},
    };
    for (const auto& [line, what] : refused) {
        try {
            parse_hash_record(line);
            ADD_FAILURE() << line;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(what, e.what()) << line;
        }
    }
}

}  // namespace
}  // namespace korvex
