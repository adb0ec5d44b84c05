// The reports of one scan beside its normal output: the progress line, the summary, the exit
// rules and the bills of materials. It is fed file by file and written once at the end.
// Thread-safe: workers report files and the walk reports its finds from their own threads;
// finish() is called once, on the main thread, after they have stopped.
#pragma once

#include "common/base_exception.h"
#include "report/fail_policy.h"
#include "report/progress.h"
#include "report/scan_results.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvex::report {

class report_error : public base_exception {
  public:
    using base_exception::base_exception;
};

enum class sbom_format { cyclonedx, spdx };

struct sbom_target {
    sbom_format format = sbom_format::cyclonedx;
    std::string path;
};

// Reads "cyclonedx:FILE" or "spdx:FILE". Raises report_error for any other form.
sbom_target parse_sbom_target(const std::string& text);

// What to report; the layer above decides, from its options and the terminal, what is asked.
struct report_settings {
    bool progress = false;          // draw the progress line on the terminal stream
    bool summary = false;           // write the summary text on the terminal stream at the end
    std::string summary_json_path;  // empty for none
    std::vector<fail_rule> fail_rules;
    std::vector<sbom_target> sboms;
    std::string project_name = "project";
    std::string tool_name = "korvex";
    std::string tool_version;

    // Whether anything at all is asked; without it a scan needs no report.
    bool any() const {
        return progress || summary || !summary_json_path.empty() || !fail_rules.empty() ||
               !sboms.empty();
    }
};

// The MD5 and SHA-1 digests and size of a regular file as it is on disk, read in blocks; nullopt
// for anything that is not a regular file that can be read.
struct file_digests {
    std::string md5;
    std::string sha1;
    std::uint64_t size = 0;
};
std::optional<file_digests> digest_file(const std::string& path);

class scan_report {
  public:
    // `terminal` receives the progress line and the summary (standard error in use).
    scan_report(report_settings settings, std::FILE* terminal);
    // Clears the progress line when finish() was never reached (a run that failed).
    ~scan_report();
    scan_report(const scan_report&) = delete;
    scan_report& operator=(const scan_report&) = delete;

    void file_found();
    void walk_finished();
    void file_done(const file_event& event);

    // Clears the progress line, writes the summary, its JSON and the bills of materials, and
    // returns the rules that were met. Raises report_error when a file cannot be written.
    std::vector<rule_breach> finish();

  private:
    void add_digests();

    const report_settings settings_;
    std::FILE* const terminal_;
    const std::chrono::steady_clock::time_point started_;
    const bool digests_wanted_;
    scan_results results_;
    std::unique_ptr<progress_meter> progress_;
};

}  // namespace korvex::report
