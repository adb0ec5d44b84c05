// The CycloneDX and SPDX documents: what they say of a scan, and that they pass the official
// schemas at a real project's size.
#include "report/sbom.h"

#include "answers.h"
#include "support/run_process.h"
#include "support/sbom_schema.h"

#include <gtest/gtest.h>

#include <regex>

namespace korvex::report {
namespace {

using nlohmann::ordered_json;
using test::answer_fields;
using test::answer_line;

// Fixed tool, version, project, time and uuid, so the documents compare exactly.
const sbom_context fixed_context{"korvex", "3.0.16", "project", "2026-12-15T10:00:00Z",
                                 "0b6f3c2e-8f55-4d0e-9a52-1d2c3b4a5f60"};

// Only an http or https address on a known host gives a purl, and it needs both owner and
// repository. GitHub names are lowercased and GitLab keeps case; deeper paths, ".git" and queries
// are dropped. An empty version drops "@". PyPI names are lowercased with "_" as "-", and "@", "+"
// and space are percent-encoded. Other or look-alike hosts and scheme-less text give nullopt.
TEST(package_url, only_where_the_url_names_the_package) {
    struct row {
        const char* label;
        const char* url;
        const char* version;
        std::optional<std::string> expected;
    };
    const std::vector<row> rows = {
        {"github repository", "https://github.com/Madler/Zlib", "1.3",
         "pkg:github/madler/zlib@1.3"},
        {"github deeper path and .git", "https://github.com/a/b.git/tree/main", "",
         "pkg:github/a/b"},
        {"gitlab keeps case", "https://gitlab.com/Group/Proj", "v2", "pkg:gitlab/Group/Proj@v2"},
        {"bitbucket over http", "http://bitbucket.org/o/r", "1", "pkg:bitbucket/o/r@1"},
        {"npm", "https://www.npmjs.com/package/left-pad", "1.3.0", "pkg:npm/left-pad@1.3.0"},
        {"scoped npm", "https://www.npmjs.com/package/@types/node", "20.1",
         "pkg:npm/%40types/node@20.1"},
        {"pypi normalised", "https://pypi.org/project/Foo_Bar/", "1.0", "pkg:pypi/foo-bar@1.0"},
        {"cargo", "https://crates.io/crates/serde", "1.0.1", "pkg:cargo/serde@1.0.1"},
        {"version escaped", "https://github.com/a/b", "1.0+build 2",
         "pkg:github/a/b@1.0%2Bbuild%202"},
        {"query ignored", "https://github.com/a/b?tab=readme", "", "pkg:github/a/b"},
        {"owner only", "https://github.com/a", "1", std::nullopt},
        {"other host", "https://example.org/libsample", "2.1", std::nullopt},
        {"look-alike host", "https://github.com.evil.example/a/b", "1", std::nullopt},
        {"no scheme", "github.com/a/b", "1", std::nullopt},
        {"empty", "", "", std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(package_url(r.url, r.version), r.expected) << r.label;
}

// Accepts identifiers, "+" suffixes, AND/OR/WITH with balanced parentheses, and LicenseRef forms.
// Rejects empty text, names with spaces, dangling or lone operators, unbalanced parentheses and
// comma lists.
TEST(is_license_expression, accepts_spdx_forms_only) {
    struct row {
        const char* text;
        bool expected;
    };
    const std::vector<row> rows = {
        {"MIT", true},
        {"GPL-2.0+", true},
        {"MIT OR Apache-2.0", true},
        {"(MIT OR Apache-2.0) AND GPL-3.0-only WITH Classpath-exception-2.0", true},
        {"LicenseRef-acme-1", true},
        {"DocumentRef-x:LicenseRef-y", true},
        {"", false},
        {"GPL v2", false},
        {"MIT OR", false},
        {"(MIT", false},
        {"MIT)", false},
        {"AND", false},
        {"MIT, BSD", false},
        {"Public Domain", false},
    };
    for (const row& r : rows) EXPECT_EQ(is_license_expression(r.text), r.expected) << r.text;
}

TEST(random_uuid, is_a_fresh_version_4_uuid) {
    // The fixed "4" is the version digit; 8 to b is the variant digit.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string first = random_uuid();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    // Two calls must differ. utc_timestamp formats seconds since the epoch, and 0 gives the epoch
    // itself.
    EXPECT_NE(first, random_uuid());
    EXPECT_EQ(utc_timestamp(0), "1970-01-01T00:00:00Z");
}

void add_sbom_fixture(scan_results& results) {
    answer_fields gpl;
    gpl.artifact = "gplthing";
    gpl.version = "1.0";
    gpl.license = "GPL-2.0-only";
    gpl.url = "https://example.org/gplthing";
    gpl.hits = 15;
    gpl.cve_info = {test::cve("CVE-2024-1", "CRITICAL", 9.1)};
    answer_fields named = gpl;  // the same vulnerability in another component
    named.artifact = "oddlicence";
    named.license = "Acme Public Licence";
    results.add(test::answered("src/copied.c", answer_line({"full"}), 0));
    results.add(test::answered("src/mixed.c", answer_line({}) + "\n" + answer_line(gpl), 1));
    results.add(test::answered("src/odd.c", answer_line(named), 2));
    results.add(test::answered("src/own.c", R"({"match":"none"})", 3));
    results.add(test::not_answered("src/gone.c", file_state::failed, "file does not exist"));
}

// A linear search that throws when the name is absent. A missing component then fails the test
// with its name instead of reading past the array.
const ordered_json& component_named(const ordered_json& document, const std::string& name) {
    for (const ordered_json& c : document["components"]) {
        if (c["name"] == name) return c;
    }
    throw std::runtime_error("no component " + name);
}

// Zlib is a valid expression, so it is written as one. The purl comes from the URL, and each file
// gives one occurrence whose context distinguishes a whole file from a snippet with lines and
// hits. Identity confidence is 1.0, with hash comparison listed before source analysis at 0.8.
TEST(cyclonedx_document, describes_each_component_with_its_evidence) {
    scan_results results;
    add_sbom_fixture(results);
    const ordered_json bom = cyclonedx_document(results, fixed_context);
    EXPECT_EQ(bom["serialNumber"], "urn:uuid:" + fixed_context.uuid);
    EXPECT_EQ(bom["metadata"]["tools"]["components"][0]["name"], "korvex");
    ASSERT_EQ(bom["components"].size(), 3u);

    const ordered_json& sample = component_named(bom, "libsample");
    EXPECT_EQ(sample["version"], "2.1");
    EXPECT_EQ(sample["supplier"]["name"], "Sample Authors");
    EXPECT_EQ(sample["licenses"], ordered_json::parse(R"([{"expression":"Zlib"}])"));
    EXPECT_EQ(sample["purl"], "pkg:github/sample/libsample@2.1");
    EXPECT_EQ(sample["externalReferences"][0]["url"], "https://github.com/sample/libsample");
    EXPECT_EQ(sample["evidence"]["occurrences"], ordered_json::parse(R"([
                  {"location":"src/copied.c","additionalContext":"whole file src/lib.c, file licence Zlib"},
                  {"location":"src/mixed.c",
                   "additionalContext":"snippet, lines 11-30 of src/lib.c (20 hits), file licence Zlib"}])"));
    const ordered_json& identity = sample["evidence"]["identity"][0];
    EXPECT_EQ(identity["field"], "purl");
    EXPECT_EQ(identity["confidence"], 1.0);
    EXPECT_EQ(identity["methods"][0]["technique"], "hash-comparison");
    EXPECT_EQ(identity["methods"][1]["technique"], "source-code-analysis");
    EXPECT_EQ(identity["methods"][1]["confidence"], 0.8);

    // A licence that is no expression becomes a named licence. Without a purl, the identity falls
    // back to the name field.
    const ordered_json& odd = component_named(bom, "oddlicence");
    EXPECT_EQ(odd["licenses"],
              ordered_json::parse(R"([{"license":{"name":"Acme Public Licence"}}])"));
    EXPECT_FALSE(odd.contains("purl"));
    EXPECT_EQ(odd["evidence"]["identity"][0]["field"], "name");

    // Both components share one vulnerability entry with two affects, and the severity is
    // lowercased.
    ASSERT_EQ(bom["vulnerabilities"].size(), 1u);
    const ordered_json& vulnerability = bom["vulnerabilities"][0];
    EXPECT_EQ(vulnerability["id"], "CVE-2024-1");
    EXPECT_EQ(vulnerability["ratings"][0],
              ordered_json::parse(R"({"severity":"critical","score":9.1})"));
    EXPECT_EQ(vulnerability["affects"].size(), 2u) << "one entry naming both components";
}

TEST(spdx_document, lists_files_with_checksums_and_relates_them_to_components) {
    scan_results results;
    add_sbom_fixture(results);
    const ordered_json spdx = spdx_document(results, fixed_context);
    EXPECT_EQ(spdx["spdxVersion"], "SPDX-2.3");
    EXPECT_EQ(spdx["creationInfo"]["creators"][0], "Tool: korvex-3.0.16");
    // The file that could not be read has no digest and so no entry; the project says so.
    ASSERT_EQ(spdx["files"].size(), 4u);
    EXPECT_EQ(spdx["files"][0]["fileName"], "./src/copied.c");
    EXPECT_EQ(
        spdx["files"][0]["checksums"],
        ordered_json::parse(
            R"([{"algorithm":"SHA1","checksumValue":"0000000000000000000000000000000000000001"},
                                       {"algorithm":"MD5","checksumValue":"00000000000000000000000000000001"}])"));
    const ordered_json& project = spdx["packages"][0];
    EXPECT_EQ(project["SPDXID"], "SPDXRef-Project");
    // false because one scanned file has no entry, so no verification code can cover the project.
    EXPECT_EQ(project["filesAnalyzed"], false);
    // Package 0 is the project. The components follow name order, not the order first met:
    // libsample appears first yet is Package-2. A licence name that is no expression becomes a
    // LicenseRef with spaces as hyphens, and its text goes into the extracted licences.
    ASSERT_EQ(spdx["packages"].size(), 4u);
    EXPECT_EQ(spdx["packages"][1]["name"], "gplthing");
    EXPECT_EQ(spdx["packages"][1]["licenseDeclared"], "GPL-2.0-only");
    EXPECT_EQ(spdx["packages"][1]["downloadLocation"], "https://example.org/gplthing");
    EXPECT_EQ(spdx["packages"][3]["licenseDeclared"], "LicenseRef-Acme-Public-Licence");
    EXPECT_EQ(spdx["hasExtractedLicensingInfos"][0]["extractedText"], "Acme Public Licence");
    EXPECT_EQ(spdx["packages"][2]["externalRefs"][0]["referenceLocator"],
              "pkg:github/sample/libsample@2.1");

    std::vector<std::string> relations;
    for (const ordered_json& r : spdx["relationships"]) {
        relations.push_back(r["spdxElementId"].get<std::string>() + " " +
                            r["relationshipType"].get<std::string>() + " " +
                            r["relatedSpdxElement"].get<std::string>());
    }
    // Each file gets CONTAINS; a full match adds COPY_OF and a partial one DESCENDANT_OF. Within
    // mixed.c the packages keep the answer line order, and own.c gets only CONTAINS.
    EXPECT_EQ(relations, (std::vector<std::string>{
                             "SPDXRef-DOCUMENT DESCRIBES SPDXRef-Project",
                             "SPDXRef-Project CONTAINS SPDXRef-File-1",
                             "SPDXRef-File-1 COPY_OF SPDXRef-Package-2",
                             "SPDXRef-Project CONTAINS SPDXRef-File-2",
                             "SPDXRef-File-2 DESCENDANT_OF SPDXRef-Package-2",
                             "SPDXRef-File-2 DESCENDANT_OF SPDXRef-Package-1",
                             "SPDXRef-Project CONTAINS SPDXRef-File-3",
                             "SPDXRef-File-3 DESCENDANT_OF SPDXRef-Package-3",
                             "SPDXRef-Project CONTAINS SPDXRef-File-4",
                         }));
}

TEST(spdx_document, verifies_the_project_when_every_file_is_listed) {
    scan_results results;
    // Digests of "a" and "b", so that the verification code can be checked by hand:
    // SHA-1 of the sorted, joined digests.
    file_event a = test::answered("a.c", R"({"match":"none"})");
    a.sha1 = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8";
    file_event b = test::answered("b.c", R"({"match":"none"})");
    b.sha1 = "e9d71f5ee7c92d6dc9e92ffdad17b8bd49418f98";
    // b is added before a, so the expected code holds only if digests are sorted before hashing.
    // Every file has a digest, so filesAnalyzed turns true.
    results.add(b);
    results.add(a);
    const ordered_json project = spdx_document(results, fixed_context)["packages"][0];
    EXPECT_EQ(project["filesAnalyzed"], true);
    EXPECT_EQ(project["packageVerificationCode"]["packageVerificationCodeValue"],
              "5463504435e4dbf2b93a3a8a00ca78e36ea40e24");
}

// A scan of a real project's size: thousands of files, dozens of components with every licence
// form, vulnerabilities, whitelisted matches, failures and names that are not UTF-8.
void add_large_scan(scan_results& results) {
    // Five licence forms, including one that is no expression and one nested WITH expression, plus
    // URL patterns with "{0}" replaced by the component number. One pattern is empty.
    const char* licences[] = {"MIT", "GPL-2.0-or-later", "MIT OR Apache-2.0", "Public Domain",
                              "BSD-3-Clause AND (LGPL-2.1-only WITH Classpath-exception-2.0)"};
    const char* urls[] = {"https://github.com/org{0}/lib{0}", "https://example.org/lib{0}",
                          "https://pypi.org/project/lib{0}", ""};
    for (int i = 0; i < 3000; ++i) {
        const std::string path = fmt::format("project/dir{}/file{}.c", i % 37, i);
        // Every 97th file is skipped and every 101st failed; 0 counts as skipped because that test
        // comes first.
        if (i % 97 == 0) {
            results.add(test::not_answered(path, file_state::skipped, "file <=1 byte"));
            continue;
        }
        if (i % 101 == 0) {
            results.add(test::not_answered(path, file_state::failed, "file does not exist"));
            continue;
        }
        // Unmatched files; odd indices get two bytes that are not UTF-8 appended to the path.
        if (i % 3 == 0) {
            results.add(test::answered(path + (i % 2 ? "\xff\xfe" : ""), R"({"match":"none"})", i));
            continue;
        }
        std::string answer;
        // The remaining i % 3 is 1 or 2, so these files carry 2 or 3 answer lines.
        for (int m = 0; m < 1 + i % 3; ++m) {
            // c spans 0 to 59, giving up to 60 distinct components whose fields are all derived
            // from c.
            const int c = (i * 7 + m) % 60;
            answer_fields fields;
            fields.match = i % 5 == 0 ? "full" : "partial";
            fields.artifact = fmt::format("lib{}", c);
            fields.version = fmt::format("{}.{}", c % 4, c % 3);
            fields.license = licences[c % 5];
            fields.url = fmt::format(urls[c % 4], c);
            fields.author = c % 6 == 0 ? "" : fmt::format("Author {}", c);
            fields.hits = 6 + i % 40;
            fields.whitelisted = i % 11 == 0;
            // Every seventh component has two vulnerabilities, the second with an empty severity
            // and no score.
            if (c % 7 == 0) {
                fields.cve_info = {test::cve(fmt::format("CVE-2024-{}", c), "HIGH", 7.5),
                                   {{"id", fmt::format("CVE-2023-{}", c)}, {"severity", ""}}};
            }
            answer += (answer.empty() ? "" : "\n") + answer_line(fields);
        }
        results.add(test::answered(path, answer, i));
    }
}

// Skips when the schemas are absent. The component count guards the scale, and an empty error
// string means the document passed.
TEST(sbom_documents, pass_the_official_schemas_at_a_real_size) {
    const auto schemas = korvex::test::sbom_schema_dir();
    if (!schemas) {
        GTEST_SKIP() << "the official schemas are not in ../shared/schemas beside the project";
    }
    scan_results results;
    add_large_scan(results);
    ASSERT_GT(results.components().size(), 50u);
    const korvex::test::temp_dir dir;
    const sbom_context context{"korvex", "3.0.16", "project", utc_timestamp(1765792800),
                               random_uuid()};
    const std::string cyclonedx =
        dir.write_file("bom.cdx.json", document_text(cyclonedx_document(results, context)));
    const std::string spdx =
        dir.write_file("bom.spdx.json", document_text(spdx_document(results, context)));
    EXPECT_EQ(korvex::test::sbom_schema_errors("cyclonedx", cyclonedx), "");
    EXPECT_EQ(korvex::test::sbom_schema_errors("spdx", spdx), "");

    // Two documents that break a rule of each schema prove that the validator looks.
    const std::string broken =
        dir.write_file("broken.json", R"({"bomFormat":"CycloneDX","specVersion":"1.6",
                           "components":[{"type":"library","name":"x","licenses":[{"license":{"id":"Not-A-Licence"}}]}]})");
    EXPECT_NE(korvex::test::sbom_schema_errors("cyclonedx", broken), "");
    EXPECT_NE(korvex::test::sbom_schema_errors("spdx", broken), "");
}

}  // namespace
}  // namespace korvex::report
