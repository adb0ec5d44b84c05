// The reports of a scan fed file by file: digests from disk, the files written at the end, and
// the errors of bad targets.
#include "report/scan_report.h"

#include "answers.h"
#include "common/text_utils.h"
#include "fingerprint/sha1.h"
#include "support/run_process.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace korvex::report {
namespace {

using nlohmann::json;

TEST(parse_sbom_target, reads_the_format_and_the_file) {
    EXPECT_EQ(parse_sbom_target("cyclonedx:out/a.json").path, "out/a.json");
    EXPECT_EQ(parse_sbom_target("cyclonedx:a.json").format, sbom_format::cyclonedx);
    EXPECT_EQ(parse_sbom_target("spdx:c:/b.json").format, sbom_format::spdx);
    EXPECT_EQ(parse_sbom_target("spdx:c:/b.json").path, "c:/b.json");
    // These inputs have no prefix, an empty path, an upper-case format, an unknown format or
    // nothing at all, and each must throw report_error with the same message shape.
    for (const char* bad : {"a.json", "cyclonedx:", "SPDX:a.json", "swid:a.json", ""}) {
        try {
            parse_sbom_target(bad);
            // This line is reached only when parse_sbom_target returned instead of throwing, and
            // the message names the input that got through.
            ADD_FAILURE() << bad;
        } catch (const report_error& e) {
            EXPECT_EQ(e.what(), "invalid SBOM \"" + std::string(bad) +
                                    "\": expected cyclonedx:FILE or spdx:FILE");
        }
    }
}

// digest_file reads the bytes from disk. It is checked against digests computed here in memory,
// and a missing path, a directory and a FIFO must each give an empty result.
TEST(digest_file, reads_files_of_any_size_and_refuses_what_is_not_a_file) {
    const korvex::test::temp_dir dir;
    // 5 * 1024 * 1024 + 17 = 5,242,897 bytes, an uneven size well over a megabyte.
    std::string big(5 * 1024 * 1024 + 17, '\0');
    // The fixed seed makes the random content the same on every run.
    std::mt19937 random(7);
    for (char& c : big) c = static_cast<char>(random());
    const std::string path = dir.write_file("big.bin", big);
    const auto digests = digest_file(path);
    ASSERT_TRUE(digests);
    EXPECT_EQ(digests->sha1, sha1_hex(big));
    EXPECT_EQ(digests->size, big.size());
    unsigned char md5[16];
    // OpenSSL's one-shot EVP_Digest computes the MD5 separately, and its 16 bytes are compared as
    // lower-level hex through text_utils::to_hex.
    EVP_Digest(big.data(), big.size(), md5, nullptr, EVP_md5(), nullptr);
    EXPECT_EQ(digests->md5, text_utils::to_hex(md5, 16));

    // An empty file is still a file, so it must give a digest and not an empty result.
    const auto empty = digest_file(dir.write_file("empty", ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    EXPECT_FALSE(digest_file(dir.file("missing")));
    // dir.path() is the directory itself, which is not a regular file.
    EXPECT_FALSE(digest_file(dir.path()));
    // Mode 0600 creates a named pipe that no process writes to; a plain blocking open for reading
    // would wait for a writer.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(digest_file(dir.file("fifo"))) << "a FIFO nobody writes must not block";
}

// The report is fed through file_found, walk_finished and file_done. finish must then print the
// summary to the terminal stream, write the JSON summary and both SBOMs, and return the fail-on
// rules that were met.
TEST(scan_report, writes_summary_sboms_and_names_the_met_rules_at_the_end) {
    const korvex::test::temp_dir dir;
    report_settings settings;
    settings.summary = true;
    settings.summary_json_path = dir.file("summary.json");
    // a.c's answer carries GPL-2.0-only, so "license=GPL-*" is met. No file fails, so "failure" is
    // not, and exactly one breach is expected.
    settings.fail_rules = parse_fail_rules("license=GPL-*,failure");
    settings.sboms = {parse_sbom_target("cyclonedx:" + dir.file("a.json")),
                      parse_sbom_target("spdx:" + dir.file("b.json"))};
    settings.tool_version = "3.0.16";

    // The temporary file collects what the report would show on a terminal so it can be read back
    // afterwards.
    std::FILE* const terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    std::vector<rule_breach> breaches;
    {
        // The report lives in its own block, so its destructor has run before the terminal text is
        // read.
        scan_report report(settings, terminal);
        test::answer_fields gpl;
        gpl.license = "GPL-2.0-only";
        const std::string scanned = dir.write_file("src/a.c", "int a;\n");
        // Only one file is announced as found before the walk ends, yet two finish. The summary
        // still says "2 in all", so the total follows the finished files.
        report.file_found();
        report.walk_finished();
        report.file_done(test::answered(scanned, test::answer_line(gpl)));
        report.file_done(
            test::answered(dir.write_file("src/b.c", "int b;\n"), R"({"match":"none"})"));
        // finish is the call that writes every output file; the SBOMs checked below exist only
        // after it returns.
        breaches = report.finish();
    }
    ASSERT_EQ(breaches.size(), 1u);
    EXPECT_EQ(breaches[0].rule, "license=GPL-*");

    std::rewind(terminal);
    std::string shown(4096, '\0');
    // fread returns the number of bytes read, and resize trims the 4096-byte buffer to that count.
    shown.resize(std::fread(shown.data(), 1, shown.size(), terminal));
    std::fclose(terminal);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the summary.
    EXPECT_EQ(shown.rfind("Scan summary:\n  files: 2 in all, 2 fingerprinted", 0), 0u) << shown;
    EXPECT_NE(
        shown.find("  fail-on rule \"license=GPL-*\" met by 1 file:\n    " + dir.file("src/a.c")),
        std::string::npos)
        << shown;
    // settings.progress is left false, so no carriage-return progress line may appear.
    EXPECT_EQ(shown.find('\r'), std::string::npos) << "no progress line unless asked";

    EXPECT_EQ(json::parse(dir.read_file("summary.json"))["files"]["total"], 2);
    const json bom = json::parse(dir.read_file("a.json"));
    // The CycloneDX component states the match's license as an expression.
    EXPECT_EQ(bom["components"][0]["licenses"][0]["expression"], "GPL-2.0-only");
    const json spdx = json::parse(dir.read_file("b.json"));
    ASSERT_EQ(spdx["files"].size(), 2u);
    EXPECT_EQ(spdx["files"][0]["checksums"][0]["checksumValue"], sha1_hex("int a;\n"));
}

// The SBOM path lies under directories that do not exist. The error must name that path and give
// the system's text for the failed open.
TEST(scan_report, says_which_file_it_cannot_write) {
    const korvex::test::temp_dir dir;
    report_settings settings;
    settings.sboms = {parse_sbom_target("spdx:" + dir.file("no/such/dir/b.json"))};
    std::FILE* const terminal = std::tmpfile();
    scan_report report(settings, terminal);
    try {
        // Writing happens in finish, so this call must throw and not return.
        report.finish();
        ADD_FAILURE() << "no error";
    } catch (const report_error& e) {
        EXPECT_EQ(e.what(), "cannot write SBOM " + dir.file("no/such/dir/b.json") +
                                ": No such file or directory");
    }
    std::fclose(terminal);
}

// Destroying the report without calling finish must still blank the progress line it drew on the
// terminal.
TEST(scan_report, clears_its_progress_line_even_when_the_scan_fails) {
    std::FILE* const terminal = std::tmpfile();
    report_settings settings;
    settings.progress = true;
    {
        scan_report report(settings, terminal);
        report.file_found();  // the first drawing is due at once
    }
    std::rewind(terminal);
    std::string shown(4096, '\0');
    shown.resize(std::fread(shown.data(), 1, shown.size(), terminal));
    std::fclose(terminal);
    // The counts are zero because no file has finished; "walking (1 found)" reflects the single
    // file_found before the walk ends.
    const std::string line = "0 files done, 0 files/s, 0 failed, walking (1 found)";
    // One drawing is a carriage return and the line. Clearing is a return, as many spaces as the
    // line is long, and a final return, which leaves the cursor at the start of a blank line.
    EXPECT_EQ(shown, "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
}

}  // namespace
}  // namespace korvex::report
