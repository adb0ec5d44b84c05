// The one way results reach the output: a stream (or a test's buffer) and the lock that keeps each
// result whole. Worker threads share one writer; every member but attach is safe from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class scan_exception;

// What a consumer learns of one scanned file once its result has been written (or hidden).
struct file_report {
    std::string_view path;
    // Lower-case hexadecimal MD5 and byte count of the whole file, when the scan knows them.
    std::optional<std::string_view> md5;
    std::optional<std::uint64_t> size;
    // Why the file failed, or nullptr when it did not.
    const scan_exception* failure = nullptr;
    // The server's answer or the hash record line as received; empty for a failure.
    std::string_view answer;
};

// A consumer of per-file results (a summary, an exit policy, a bill of materials). Called under the
// writer's lock, once per file, in the order the results were written: keep it short and never
// write through the same writer from it.
class result_observer {
  public:
    virtual void on_file(const file_report& report) = 0;

  protected:
    ~result_observer() = default;
};

class result_writer {
  public:
    // Writes to `stream`, which stays open and belongs to the caller (standard output normally).
    explicit result_writer(std::FILE* stream) : stream_(stream) {}
    // Appends to `buffer`, which must outlive the writer: tests read what a run printed.
    explicit result_writer(std::string& buffer) : buffer_(&buffer) {}
    result_writer(const result_writer&) = delete;
    result_writer& operator=(const result_writer&) = delete;

    // Before any worker starts: observers are read without the lock's protection against attach.
    void attach(result_observer& observer) { observers_.push_back(&observer); }

    // One whole block, as given.
    void write(std::string_view text);

    // One whole block of plain text from outside (a fetched source, a grep block), its control
    // characters written out as "\xHH" escapes; handed on in pieces, so a large text costs no
    // rewritten copy.
    void write_text(std::string_view text);

    // JSON text and a line end; with `pretty`, every line re-serialised with an indent of 4.
    // A line that does not parse raises nlohmann::json::parse_error, one nested too deep
    // pretty_depth_exceeded; lines before it stay written. Control characters, which the text
    // may carry from a server or an indexed file, are written as "\u00XX" escapes.
    void write_json(const std::string& text, bool pretty);

    // A file's result as `text` (written by `write_json` rules when `json`, else as given; empty
    // writes nothing), then every observer hears of the file, all under one hold of the lock.
    void write_file(const std::string& text, bool json, bool pretty, const file_report& report);

    // A file's JSON answer with `member` added to each of its objects as put_with_member does,
    // by the rules of `write_json`, then the observers as in `write_file`. The answer is written
    // in pieces, so a large one costs no second copy.
    void write_answer(const std::string& answer, std::string_view member, bool pretty,
                      const file_report& report);

  private:
    void put(std::string_view text);
    void put_json(std::string_view text, bool pretty, std::string_view member = {});

    std::mutex mutex_;
    std::FILE* stream_ = nullptr;
    std::string* buffer_ = nullptr;
    std::vector<result_observer*> observers_;
};

}  // namespace korvex
