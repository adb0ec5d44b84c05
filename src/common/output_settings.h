// How results are printed, resolved once on the main thread; workers only read it.
#pragma once

namespace korvex {

struct output_settings {
    // Each JSON line re-serialised with an indent of 4.
    bool pretty = false;
    // Answers that matched nothing are counted but not printed.
    bool hide_nomatch = false;
    // Hash records are written instead of requests sent; failures print as record-style lines.
    bool local_records = false;
};

}  // namespace korvex
