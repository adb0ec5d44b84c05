// The SPDX 2.3 JSON document: the scanned project as the described package holding the scanned
// files, the matched components as packages of their own, and how the files relate to them.
#include "report/sbom.h"

#include "fingerprint/sha1.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace korvex::report {

namespace {

using nlohmann::ordered_json;

constexpr const char* no_assertion = "NOASSERTION";
// The document DESCRIBES this package, and it CONTAINS every file that enters the document.
constexpr const char* project_id = "SPDXRef-Project";

// Licence texts that are no SPDX expression become LicenseRef- identifiers, described once in
// the document's extracted licensing information.
class licence_refs {
  public:
    // Returns the text itself when it is a licence expression, else the identifier already given
    // to that text. Otherwise it builds "LicenseRef-" plus the text with every character other
    // than a letter, digit, '.' or '-' turned into '-': "GPL v2 or later" gives
    // "LicenseRef-GPL-v2-or-later".
    std::string id_for(const std::string& text) {
        if (is_license_expression(text)) return text;
        const auto known = refs_.find(text);
        if (known != refs_.end()) return known->second;
        std::string id = "LicenseRef-";
        for (const unsigned char c : text) {
            id += std::isalnum(c) != 0 || c == '.' || c == '-' ? static_cast<char>(c) : '-';
        }
        // Two texts may share a cleaned form; the count keeps their identifiers apart.
        if (std::any_of(refs_.begin(), refs_.end(),
                        [&](const auto& ref) { return ref.second == id; })) {
            // The suffix is one more than the number of texts already recorded: "Foo Bar" and
            // "Foo_Bar" both clean to "LicenseRef-Foo-Bar", so if one other text came first, the
            // second of them gets "LicenseRef-Foo-Bar-3".
            id += fmt::format("-{}", refs_.size() + 1);
        }
        // Recording the text before returning makes later calls with it return the same
        // identifier, and gives extracted_ one entry per distinct text.
        refs_.emplace(text, id);
        // Both the name and the extracted text are the answer's original wording, not the cleaned
        // identifier.
        extracted_.push_back({{"licenseId", id}, {"extractedText", text}, {"name", text}});
        return id;
    }
    const ordered_json& extracted() const { return extracted_; }

  private:
    std::map<std::string, std::string> refs_;
    // Starts as an empty array, so an empty extracted() means no text needed a LicenseRef-
    // identifier.
    ordered_json extracted_ = ordered_json::array();
};

std::string spdx_file_name(const std::string& path) {
    if (path.rfind("./", 0) == 0 || path.rfind("/", 0) == 0) return path;
    return "./" + path;
}

ordered_json relationship(const std::string& from, const char* type, const std::string& to) {
    return {{"spdxElementId", from}, {"relatedSpdxElement", to}, {"relationshipType", type}};
}

// The package gets the name "unknown" when the artifact is empty, and it has no versionInfo when
// the version is empty. filesAnalyzed is false because none of the component's own files are
// listed. licenseConcluded is always NOASSERTION.
ordered_json component_package(const component& c, const std::string& id, licence_refs& refs) {
    ordered_json package = {{"SPDXID", id}, {"name", c.artifact.empty() ? "unknown" : c.artifact}};
    if (!c.version.empty()) package["versionInfo"] = c.version;
    package["downloadLocation"] = c.url.empty() ? no_assertion : c.url;
    package["filesAnalyzed"] = false;
    package["licenseConcluded"] = no_assertion;
    // Answers that disagree about the licence leave it open; the comment keeps what they said.
    if (c.licenses.size() == 1) {
        package["licenseDeclared"] = refs.id_for(c.licenses[0]);
    } else {
        package["licenseDeclared"] = no_assertion;
        // Several licences are joined with "; ", so {"MIT", "BSD-3-Clause"} gives "the answers
        // named: MIT; BSD-3-Clause". None of them pass through refs, so they add no LicenseRef-
        // entries. With no licence at all, no comment is written.
        if (!c.licenses.empty()) {
            std::string said;
            for (const std::string& licence : c.licenses)
                said += (said.empty() ? "" : "; ") + licence;
            package["licenseComments"] = "the answers named: " + said;
        }
    }
    package["copyrightText"] = no_assertion;
    if (!c.author.empty()) package["comment"] = "author: " + c.author;
    // The package URL comes from the component's URL and version; externalRefs is added only when
    // package_url yields one.
    const auto purl = package_url(c.url, c.version);
    if (purl) {
        package["externalRefs"] = ordered_json::array({{{"referenceCategory", "PACKAGE-MANAGER"},
                                                        {"referenceType", "purl"},
                                                        {"referenceLocator", *purl}}});
    }
    return package;
}

std::string match_comment(const file_match& match) {
    std::string text = match.kind == match_kind::full ? "whole file" : "snippet";
    if (!match.matched_file.empty()) text += " of " + match.matched_file;
    if (match.kind == match_kind::partial && !match.lines.empty()) text += ", lines " + match.lines;
    if (!match.file_license.empty()) text += ", file licence " + match.file_license;
    return text;
}

}  // namespace

// Numbers the components and maps each match to its component, then lists the files by path. Links
// each listed file to the components it matched, builds the project package, adds the component
// packages, and finally assembles the document.
nlohmann::ordered_json spdx_document(const scan_results& results, const sbom_context& context) {
    licence_refs refs;
    ordered_json packages = ordered_json::array();
    ordered_json files = ordered_json::array();
    ordered_json relationships =
        ordered_json::array({relationship("SPDXRef-DOCUMENT", "DESCRIBES", project_id)});

    // Identifiers follow the sorted order from 1, so equal results give equal identifiers in every
    // run.
    std::map<const component*, std::string> package_ids;
    const auto components = components_in_order(results);
    for (std::size_t i = 0; i < components.size(); ++i) {
        package_ids[components[i]] = fmt::format("SPDXRef-Package-{}", i + 1);
    }
    // The at() lookup below throws std::out_of_range for a file's match index that no component
    // lists.
    std::map<std::size_t, const component*> owner_of_match;
    for (const component* c : components) {
        for (const std::size_t index : c->matches) owner_of_match[index] = c;
    }

    std::vector<const scanned_file*> scanned;
    for (const scanned_file& file : results.files()) scanned.push_back(&file);
    // stable_sort keeps the files' recorded order among equal paths.
    std::stable_sort(
        scanned.begin(), scanned.end(),
        [](const scanned_file* a, const scanned_file* b) { return a->path < b->path; });
    // A file enters the document only with the SHA-1 digest the format requires of each file.
    std::vector<std::string> digests;
    // Becomes false as soon as one file lacks a SHA-1. The project then claims no file analysis
    // and gets no verification code, which would cover only part of its files.
    bool every_file_listed = true;
    for (const scanned_file* file : scanned) {
        if (file->sha1.empty()) {
            every_file_listed = false;
            continue;
        }
        const std::string id = fmt::format("SPDXRef-File-{}", files.size() + 1);
        ordered_json checksums =
            ordered_json::array({{{"algorithm", "SHA1"}, {"checksumValue", file->sha1}}});
        if (!file->md5.empty()) {
            checksums.push_back({{"algorithm", "MD5"}, {"checksumValue", file->md5}});
        }
        files.push_back({{"SPDXID", id},
                         {"fileName", spdx_file_name(file->path)},
                         {"checksums", checksums},
                         {"licenseConcluded", no_assertion},
                         {"copyrightText", no_assertion}});
        digests.push_back(file->sha1);
        relationships.push_back(relationship(project_id, "CONTAINS", id));
        // Each component gets one relationship per file. The first of the file's matches that
        // belongs to it decides the type and the comment: a snippet match listed before a full
        // match of the same component gives DESCENDANT_OF.
        std::vector<const component*> related;
        for (const std::size_t index : file->matches) {
            const component* c = owner_of_match.at(index);
            if (std::find(related.begin(), related.end(), c) != related.end()) continue;
            related.push_back(c);
            const file_match& match = results.matches()[index];
            // A whole-file match is a copy of a file of the component; a snippet match makes the
            // file derive from it.
            ordered_json link = relationship(
                id, match.kind == match_kind::full ? "COPY_OF" : "DESCENDANT_OF", package_ids[c]);
            link["comment"] = match_comment(match);
            relationships.push_back(std::move(link));
        }
    }

    ordered_json project = {{"SPDXID", project_id},
                            {"name", context.project_name},
                            {"downloadLocation", no_assertion},
                            {"filesAnalyzed", every_file_listed}};
    if (every_file_listed) {
        // The verification code of a package: the SHA-1 of its files' sorted SHA-1 digests.
        std::sort(digests.begin(), digests.end());
        // The hexadecimal digests are joined with no separator; a digest shared by two files
        // appears twice.
        std::string joined;
        for (const std::string& digest : digests) joined += digest;
        project["packageVerificationCode"] = {{"packageVerificationCodeValue", sha1_hex(joined)}};
    }
    project["licenseConcluded"] = no_assertion;
    project["licenseDeclared"] = no_assertion;
    project["copyrightText"] = no_assertion;
    project["primaryPackagePurpose"] = "SOURCE";
    packages.push_back(std::move(project));
    // The component packages follow the project package in the order of their identifiers.
    // Building them is also what fills refs, so it must come before the extracted licences are
    // read.
    for (const component* c : components) {
        packages.push_back(component_package(*c, package_ids[c], refs));
    }

    // The namespace is made unique by the context's uuid; the creator is one "Tool:" entry made of
    // name and version.
    ordered_json document = {
        {"spdxVersion", "SPDX-2.3"},
        {"dataLicense", "CC0-1.0"},
        {"SPDXID", "SPDXRef-DOCUMENT"},
        {"name", context.project_name},
        {"documentNamespace",
         "https://spdx.org/spdxdocs/" + context.tool_name + "-" + context.uuid},
        {"creationInfo",
         {{"created", context.timestamp},
          {"creators",
           ordered_json::array({"Tool: " + context.tool_name + "-" + context.tool_version})}}},
        {"packages", std::move(packages)},
    };
    // Files and extracted licences are written only when there are any. Relationships are always
    // written, since they hold at least the DESCRIBES entry.
    if (!files.empty()) document["files"] = std::move(files);
    if (!refs.extracted().empty()) document["hasExtractedLicensingInfos"] = refs.extracted();
    document["relationships"] = std::move(relationships);
    return document;
}

}  // namespace korvex::report
