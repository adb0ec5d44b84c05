// Validation of bill-of-materials documents against the official schemas, which live outside the
// project in ../shared/schemas; tests skip with a message when that folder is absent.
#pragma once

#include <optional>
#include <string>

namespace korvex::test {

// The folder of the official schemas, or nullopt when it is absent.
std::optional<std::string> sbom_schema_dir();

// The schema errors of the document in `file` ("cyclonedx" or "spdx"), one a line; empty when
// it is valid. Throws std::runtime_error when the validator cannot run.
std::string sbom_schema_errors(const std::string& kind, const std::string& file);

}  // namespace korvex::test
