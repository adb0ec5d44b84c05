// Fuzzes the hash record reader: any line gives a record or one of its two messages, the payload
// is always the last field, and every record the writer makes reads back as written.
#include "fingerprint/hash_record.h"
#include "fuzz/fuzz_check.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split_commas(const std::string& line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korvex::fuzz::check;
    const std::string line = korvex::fuzz::as_text(data, size);
    const std::vector<std::string> fields = split_commas(line);

    try {
        const korvex::hash_record record = korvex::parse_hash_record(line);
        check(record.payload_text == fields.back(), "payload is the last field");
        if (fields.size() == 3) {
            check(record.file_name == fields[1], "name is the second field");
            errno = 0;
            const long value = std::strtol(fields[0].c_str(), nullptr, 10);
            check(errno != ERANGE && value >= 0 &&
                      static_cast<unsigned long>(value) == fields[1].size(),
                  "length field accepted without matching the name");
        } else {
            check(record.file_name.empty(), "name without three fields");
        }
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        check(fields.size() == 3, "error without three fields", message);
        // The message is read through what(), so it ends at a zero byte of the field.
        const std::string field = fields[0].substr(0, fields[0].find('\0'));
        check(message == "invalid integer: " + field ||
                  message == "invalid data on stdin (filename size invalid)",
              "unexpected message", message);
    }

    // Writer to reader: a name without commas and a payload without commas come back whole.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    std::string name = line.substr(0, cut);
    std::string payload = line.substr(cut);
    for (std::string* part : {&name, &payload}) {
        for (char& c : *part) {
            if (c == ',') c = '.';
        }
    }
    const korvex::hash_record back =
        korvex::parse_hash_record(korvex::format_hash_record(name, payload));
    check(back.file_name == name && back.payload_text == payload, "record does not read back",
          name + " / " + payload);
    return 0;
}
