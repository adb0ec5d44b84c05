// The bytes of the file being fingerprinted; owned by one worker, reused file after file.
#pragma once

#include "common/bytes.h"
#include "common/file_utils.h"
#include "fingerprint/fingerprint_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvex {

class source_file {
  public:
    // Checks the path and reads the bytes (a ".patch" file is reduced to the new side of the
    // diff). Throws scan_exception codes 2, 3, 6 and 7 for the path; invalid_path_exception when
    // the file cannot be opened or read. A file above the size limit is not read here: it stays
    // open and is streamed by the fingerprint, so its size costs no memory.
    void load(const std::string& path, const fingerprint_settings& settings);

    // The number of bytes of the file: those held, or those of the file left open.
    std::uint64_t size() const { return open_file_ ? open_size_ : bytes.size(); }
    // True while a file above the size limit waits, unread, to be streamed.
    bool is_streamed() const { return open_file_ != nullptr; }
    // Hands the file left open to `sink` in consecutive blocks, then closes it. What a file that
    // shrank or grew since `load` really yields is what counts.
    void stream_blocks(const std::function<void(const std::uint8_t*, std::size_t)>& sink);

    // The bytes of the file; empty while it is streamed. Callers may fill it directly (generated
    // text), which is then fingerprinted as it stands.
    byte_vector bytes;

  private:
    std::unique_ptr<file_utils::readable_file> open_file_;
    std::uint64_t open_size_ = 0;
};

// The filtered text of a ".patch" file: new-side lines with their marker column removed.
byte_vector extract_patch_text(const std::string& path);
// The same filter over bytes already read.
byte_vector extract_patch_text(const byte_vector& diff);

// The extension of a path's file name: from its last dot on, dot included; empty for "." and "..".
std::string file_extension(const std::string& path);

}  // namespace korvex
