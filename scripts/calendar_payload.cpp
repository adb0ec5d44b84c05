// Prints the payload text of a reference file under the configured fingerprint key, with
// rotation 0 so that the output is reproducible: the value of KORVEX_CALENDAR_PAYLOAD.
// Usage: korvex-calendar-payload [file]   (default: data/calendar-2017.txt of the source tree)
#include "app/options_cli.h"
#include "fingerprint/crypto.h"
#include "fingerprint/payload_text.h"
#include "fingerprint/source_file.h"
#include "fingerprint/txistorra_encoder.h"

#include <fmt/core.h>

#include <exception>

int main(int argc, char** argv) {
    try {
        const std::string path = argc > 1 ? argv[1] : KORVEX_SOURCE_DIR "/data/calendar-2017.txt";
        const korvex::options_cli settings(0, nullptr);
        const korvex::crypto::key_material keys(korvex::crypto::key_type::fingerprint_key);
        korvex::source_file source;
        source.load(path, settings);
        const auto payload =
            korvex::txistorra_encoder::protect_fingerprint(source, keys, 0, settings, false);
        fmt::print("{}\n", korvex::txistorra_encoder::encode_payload_text(payload));
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
}
