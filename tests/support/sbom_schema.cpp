// Runs the schema validator script with python3-jsonschema.
#include "support/sbom_schema.h"

#include "support/run_process.h"

#include <sys/stat.h>

#include <stdexcept>

namespace korvex::test {

namespace {

std::string source_dir() {
    // KORVEX_SOURCE_DIR is a string given by the build of the test program.
    return KORVEX_SOURCE_DIR;
}

}  // namespace

std::optional<std::string> sbom_schema_dir() {
    const std::string dir = source_dir() + "/../shared/schemas";
    struct stat info {};
    // The CycloneDX 1.6 schema alone serves as the sign that the folder is present.
    if (stat((dir + "/cyclonedx-1.6.schema.json").c_str(), &info) != 0) return std::nullopt;
    return dir;
}

std::string sbom_schema_errors(const std::string& kind, const std::string& file) {
    const auto dir = sbom_schema_dir();
    if (!dir) throw std::runtime_error("no schema folder");
    process_options options;
    // The whole caller environment is inherited, so python3 runs with the caller's own settings.
    options.inherit_environment = true;
    options.timeout = std::chrono::minutes(5);
    const process_result result = run_process(
        "python3", {source_dir() + "/tests/support/validate_sbom.py", *dir, kind, file}, options);
    // Exit 0 means valid and exit 1 means the errors are on stdout. Any other status throws, for
    // example 137 after the five-minute kill.
    if (result.status == 0) return {};
    if (result.status == 1) return result.out;
    throw std::runtime_error("the schema validator could not run: " + result.err);
}

}  // namespace korvex::test
