// Fuzzes the ".patch" filter against its rules: pieces cut at every CR and LF, header, hunk and
// removed lines dropped, the marker column of every other piece removed, one LF per kept piece.
#include "fingerprint/source_file.h"
#include "fuzz/fuzz_check.h"

namespace {

using korvex::byte_vector;

bool starts_with(const byte_vector& piece, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= piece.size() || piece[i] != static_cast<std::uint8_t>(prefix[i])) return false;
    }
    return true;
}

byte_vector model(const byte_vector& diff) {
    byte_vector out;
    byte_vector piece;
    const auto take = [&] {
        if (!starts_with(piece, "+++") && !starts_with(piece, "-") && !starts_with(piece, "@@")) {
            if (!piece.empty()) out.insert(out.end(), piece.begin() + 1, piece.end());
            out.push_back('\n');
        }
        piece.clear();
    };
    for (const std::uint8_t byte : diff) {
        if (byte == '\r' || byte == '\n') {
            take();
        } else {
            piece.push_back(byte);
        }
    }
    take();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const byte_vector diff(data, data + size);
    const byte_vector filtered = korvex::extract_patch_text(diff);
    korvex::fuzz::check(filtered == model(diff), "patch filter output",
                        korvex::fuzz::as_text(filtered.data(), filtered.size()));
    // Nothing is invented: the output is never longer than the input plus its final line feed.
    korvex::fuzz::check(filtered.size() <= diff.size() + 1, "patch filter grows the text");
    return 0;
}
