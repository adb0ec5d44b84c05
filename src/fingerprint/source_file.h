// The bytes of the file being fingerprinted; owned by one worker, reused file after file.
#pragma once

#include "common/bytes.h"

#include <string>

namespace korvex {

class options_cli;

class source_file {
public:
    // Checks the path and reads the bytes (a ".patch" file is reduced to the new side of the
    // diff). Throws scan_exception codes 2, 3 and 6 for the path; invalid_path_exception when
    // the file cannot be opened.
    void load(const std::string& path, const options_cli& settings);

    byte_vector bytes;
};

// The filtered text of a ".patch" file: new-side lines with their marker column removed.
byte_vector extract_patch_text(const std::string& path);

}  // namespace korvex
