// Feeding the reports of a scan and writing them at its end.
#include "report/scan_report.h"

#include "common/text_utils.h"
#include "report/sbom.h"
#include "report/summary.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace korvex::report {

namespace {

// Closes the descriptor on every return path out of digest_file, the early ones included.
struct fd_closer {
    int fd;
    ~fd_closer() { ::close(fd); }
};

// Owns one EVP_MD_CTX and frees it at scope end; hex finalises the digest, so it is called once,
// after the last update.
struct digest_context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~digest_context() { EVP_MD_CTX_free(context); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(context, digest, &size);
        return text_utils::to_hex(digest, size);
    }
};

// "w" truncates an existing file. The fflush is checked so buffered data that fails to reach the
// file is seen before closing, and errno is saved before fclose can change it, so the message
// names the first failure.
void write_file(const std::string& path, const std::string& text, const char* what) {
    std::FILE* const file = std::fopen(path.c_str(), "w");
    const bool written = file != nullptr &&
                         std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                         std::fflush(file) == 0;
    const int error = errno;
    if (file != nullptr) std::fclose(file);
    if (!written) {
        throw report_error(std::string("cannot write ") + what + " " + path + ": " +
                           std::strerror(error));
    }
}

}  // namespace

sbom_target parse_sbom_target(const std::string& text) {
    static const std::pair<const char*, sbom_format> formats[] = {
        {"cyclonedx:", sbom_format::cyclonedx},
        {"spdx:", sbom_format::spdx},
    };
    for (const auto& [prefix, format] : formats) {
        const std::string start = prefix;
        if (text.rfind(start, 0) == 0 && text.size() > start.size()) {
            return {format, text.substr(start.size())};
        }
    }
    throw report_error("invalid SBOM \"" + text + "\": expected cyclonedx:FILE or spdx:FILE");
}

std::optional<file_digests> digest_file(const std::string& path) {
    // Not blocking: a path that turned into a FIFO since the walk must not hold the worker.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const fd_closer closer{fd};
    struct stat info {};
    // The type is checked on the open descriptor, so a directory, FIFO or device found under the
    // path is refused before any read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    digest_context md5, sha1;
    EVP_DigestInit_ex(md5.context, EVP_md5(), nullptr);
    EVP_DigestInit_ex(sha1.context, EVP_sha1(), nullptr);
    // A fixed block keeps the memory of any file size the same.
    std::vector<unsigned char> block(64 * 1024);
    std::uint64_t size = 0;
    // An interrupted read is retried; any other read error drops the partial digests. size counts
    // the bytes actually hashed, not the length fstat reported.
    while (true) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        EVP_DigestUpdate(md5.context, block.data(), static_cast<std::size_t>(got));
        EVP_DigestUpdate(sha1.context, block.data(), static_cast<std::size_t>(got));
        size += static_cast<std::uint64_t>(got);
    }
    return file_digests{md5.hex(), sha1.hex(), size};
}

scan_report::scan_report(report_settings settings, std::FILE* terminal)
    : settings_(std::move(settings)),
      terminal_(terminal),
      started_(std::chrono::steady_clock::now()),
      digests_wanted_(
          std::any_of(settings_.sboms.begin(), settings_.sboms.end(),
                      [](const sbom_target& t) { return t.format == sbom_format::spdx; })) {
    // The writer flushes after each piece so a line without a newline shows at once; the clock
    // gives steady-clock seconds, unaffected by wall-clock changes.
    if (settings_.progress) {
        progress_ = std::make_unique<progress_meter>(
            [this](std::string_view text) {
                std::fwrite(text.data(), 1, text.size(), terminal_);
                std::fflush(terminal_);
            },
            [] {
                return std::chrono::duration<double>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            });
    }
}

// progress_meter::finish is idempotent, so after a normal finish() this writes nothing.
scan_report::~scan_report() {
    if (progress_) progress_->finish();
}

void scan_report::file_found() {
    if (progress_) progress_->file_found();
}

void scan_report::walk_finished() {
    if (progress_) progress_->walk_finished();
}

void scan_report::file_done(const file_event& event) {
    results_.add(event);
    if (progress_) progress_->file_done(event.state == file_state::failed);
}

void scan_report::add_digests() {
    // Checksums of the files as they are on disk, which the SPDX document lists. Read here, after
    // the scan, rather than by the workers: they report while holding the output lock.
    for (std::size_t i = 0; i < results_.files().size(); ++i) {
        const scanned_file& file = results_.files()[i];
        if (file.state != file_state::answered) continue;
        if (const auto digests = digest_file(file.path)) {
            results_.set_digests(i, digests->md5, digests->sha1, digests->size);
        }
    }
}

std::vector<rule_breach> scan_report::finish() {
    // The line is cleared first so the summary does not start on it. Elapsed time is taken before
    // digests are read, so reading files is not counted in the scan's duration.
    if (progress_) progress_->finish();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (digests_wanted_) add_digests();
    const std::vector<rule_breach> breaches = evaluate_rules(settings_.fail_rules, results_);
    const summary_input input{results_, elapsed, breaches};
    if (settings_.summary) {
        const std::string text = summary_text(input);
        std::fwrite(text.data(), 1, text.size(), terminal_);
        std::fflush(terminal_);
    }
    if (!settings_.summary_json_path.empty()) {
        write_file(settings_.summary_json_path, document_text(summary_json(input)), "summary");
    }
    if (!settings_.sboms.empty()) {
        // One context serves every document of the run, so all bills of materials share one
        // timestamp and UUID. A write that fails throws and leaves later targets unwritten.
        const sbom_context context{settings_.tool_name, settings_.tool_version,
                                   settings_.project_name, utc_timestamp(std::time(nullptr)),
                                   random_uuid()};
        for (const sbom_target& target : settings_.sboms) {
            const auto document = target.format == sbom_format::cyclonedx
                                      ? cyclonedx_document(results_, context)
                                      : spdx_document(results_, context);
            write_file(target.path, document_text(document), "SBOM");
        }
    }
    return breaches;
}

}  // namespace korvex::report
