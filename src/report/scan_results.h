// The results of one scan as a model built from per-file events: files, their outcome, the matched
// components with their occurrences, licences and vulnerabilities. add() may be called from any
// worker thread; the readers are for after the scan, when no thread adds any more.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace korvex::report {

// What became of one file.
enum class file_state {
    answered,  // the server answered (a match or none), or a local record was made
    skipped,   // not sent on purpose: too small, binary, below threshold, a link, a special file
    failed,    // a failure the user must see: unreadable file, refused token, invalid answer
};

// One file as the pipeline saw it. The digests are lower-case hexadecimal, empty when unknown.
struct file_event {
    std::string path;
    file_state state = file_state::answered;
    std::string reason;  // why it was skipped or failed
    std::string answer;  // the server's answer as received: one JSON object per line
    std::string md5;
    std::string sha1;
    std::optional<std::uint64_t> size;
    bool fingerprinted = false;  // its fingerprint was made (and sent, unless in local mode)
};

enum class match_kind { full, partial };

struct vulnerability {
    std::string id;
    std::string severity;  // as the answer writes it, e.g. "HIGH"
    std::optional<double> score;
    std::string description;
};

// Severities in rising order; unknown is for a record that names none and has no score.
enum class severity_level { none, low, medium, high, critical, unknown };

// The level of a severity name ("HIGH", "high"), or nullopt for a name outside the scale.
std::optional<severity_level> severity_named(const std::string& name);
// The lower-case name of a level, as CycloneDX writes it.
const char* severity_name(severity_level level);
// The record's level: its severity when that is a known name, else from its CVSS score.
severity_level severity_of(const vulnerability& record);

// One answer object that reports a match.
struct file_match {
    std::string path;  // the scanned file
    match_kind kind = match_kind::partial;
    std::string artifact, version, author, url, license, file_license;
    std::string matched_file;  // the file inside the component
    std::string lines;         // the matched lines of that file ("11-30", "all")
    std::string matched;       // the share of the file that matched, when the answer says ("45%")
    std::int64_t hits = 0;
    bool whitelisted = false;  // a whitelist rule covers it (the answer carries "wid")
    std::vector<vulnerability> vulnerabilities;
};

// A file after its answer was read.
struct scanned_file {
    std::string path;
    file_state state = file_state::answered;
    std::string reason;
    std::string md5;
    std::string sha1;
    std::optional<std::uint64_t> size;
    bool fingerprinted = false;
    std::vector<std::size_t> matches;  // indexes into scan_results::matches()
};

// A component is one artifact and version of one author; it gathers every match of it.
struct component {
    std::string artifact, version, author, url;
    std::vector<std::string> licenses;           // distinct, in order of first sight
    std::vector<std::size_t> matches;            // indexes into scan_results::matches()
    std::vector<vulnerability> vulnerabilities;  // distinct by id
};

// Reads one answer into the matches it reports. An answer that reports a failure of its own
// ({"match":"failed"} or {"status":"error"}) sets `failure` to its reason; an answer with no line
// that is a JSON object sets it to "invalid response".
struct answer_reading {
    std::vector<file_match> matches;
    std::optional<std::string> failure;
};
answer_reading read_answer(const std::string& path, const std::string& answer);

class scan_results {
  public:
    // Records one file. Thread-safe.
    void add(const file_event& event);

    // Gives file `index` the digests and size of its content. Not thread-safe: for after the scan.
    void set_digests(std::size_t index, std::string md5, std::string sha1, std::uint64_t size);

    const std::vector<scanned_file>& files() const { return files_; }
    const std::vector<file_match>& matches() const { return matches_; }
    // Components in the order they were first matched.
    const std::vector<component>& components() const { return components_; }

  private:
    std::mutex mutex_;
    std::vector<scanned_file> files_;
    std::vector<file_match> matches_;
    std::vector<component> components_;
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> component_index_;
};

// The components sorted by artifact, version and author, and the indexes of a component's matches
// sorted by scanned path: workers finish in no fixed order, and two runs should write alike.
std::vector<const component*> components_in_order(const scan_results& results);
std::vector<std::size_t> matches_in_order(const component& c, const scan_results& results);

}  // namespace korvex::report
