// Fuzzes the configuration reader and the merge of every settings source: any file text gives
// settings or one of the reader's and the proxy settings' own errors, the resolved lists are
// well formed, and reading the same file again resolves the same settings.
#include "app/logging.h"
#include "app/options_cli.h"
#include "common/text_utils.h"
#include "fingerprint/crypto.h"
#include "fuzz/fuzz_check.h"

#include <unistd.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex;

// One file, rewritten for every input and removed at exit.
class scratch_file {
  public:
    // Creates a unique empty file with mkstemp and closes the descriptor at once, since each input
    // is later written through an ofstream opened by path; failing to create it aborts through
    // fuzz::fail. The two variables are unset here, before any parse, so only the file's text
    // decides the host list and token.
    scratch_file() {
        char name[] = "/tmp/korvex-config-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) fuzz::fail("cannot create the scratch file", name);
        close(fd);
        path_ = name;
        // The environment would override the file's host list and token.
        unsetenv("KORVEX_CLI_HOST");
        unsetenv("KORVEX_CLI_TOKEN");
    }
    // The object is a function-local static, so the file is removed at normal program exit.
    ~scratch_file() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Parses with --config and returns the resolved settings as text, or the error's message.
std::string resolve(const std::string& path, bool& failed) {
    std::vector<std::string> words{"korvex", "--config", path};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    options_cli settings(static_cast<int>(argv.size()), argv.data());
    // Every return from a catch block leaves failed true; only a parse that throws nothing reaches
    // the reset below, which lets the caller compare failure as well as text.
    failed = true;
    try {
        settings.parse();
    } catch (const options::config_parse_error& error) {
        const std::string message = error.what();
        const std::string prefix = "failed to parse configuration file '" + path + "', at line: ";
        fuzz::check(message.rfind(prefix, 0) == 0, "parse error message", message);
        // The line number follows the prefix directly; atoi reads its leading digits, so "...at
        // line: 3" gives 3, and a missing or zero number gives 0 and fails the check.
        fuzz::check(std::atoi(message.c_str() + prefix.size()) > 0, "parse error line", message);
        return message;
    } catch (const options_cli::invalid_proxy_settings& error) {
        const std::string message = error.what();
        fuzz::check(message == "invalid_proxy_settings: both host and port must be specified" ||
                        message == "invalid_proxy_settings: both user and pass must be specified" ||
                        message == "invalid_proxy_settings: invalid size for secure proxy password",
                    "proxy settings message", message);
        return message;
    } catch (const text_utils::invalid_hex_char_exception& error) {
        return error.what();
    } catch (const crypto::crypto_failed_exception& error) {
        return error.what();
    }
    failed = false;

    fuzz::check(settings.scanning.threads != 0, "zero threads resolved");
    for (const std::string& host : settings.connection.hosts) {
        fuzz::check(!host.empty(), "empty host entry");
        for (const char c : host) {
            // The cast to unsigned char keeps std::isspace defined for bytes above 127, which are
            // negative as plain char.
            fuzz::check(c != ',' && !std::isspace(static_cast<unsigned char>(c)),
                        "separator inside a host entry", host);
        }
    }
    for (const std::string& tag : settings.scanning.strip_tags) {
        fuzz::check(tag.empty() || tag[0] == '.', "strip-tags entry without its dot", tag);
    }
    fuzz::check(settings.scanning.fingerprinting.max_file_length >= INT32_MIN &&
                    settings.scanning.fingerprinting.max_file_length <= INT32_MAX,
                "size limit outside 32 bits");
    // Optionals that are unset print as "(none)", so the two reads compare equal only if both
    // resolve the same values.
    std::string text = options_summary(settings);
    for (const std::string& host : settings.connection.hosts) text += "\nhost " + host;
    for (const std::string& tag : settings.scanning.strip_tags) text += "\ntag " + tag;
    text += "\ntoken " + settings.connection.token.value_or("(none)");
    text += "\nproxy " + settings.connection.proxy_url.value_or("(none)") + " " +
            settings.connection.proxy_credentials.value_or("(none)");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and shared by every later input, so all inputs reuse one path.
    static const scratch_file file;
    {
        // The stream lives in its own scope so it is closed, and its bytes flushed, before the
        // parser opens the same path; trunc drops a longer earlier input.
        std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool failed_first = false;
    bool failed_again = false;
    const std::string first = resolve(file.path(), failed_first);
    const std::string again = resolve(file.path(), failed_again);
    // The file is read twice unchanged, so any difference in text or in failure means parsing
    // depends on state beyond the file.
    fuzz::check(first == again && failed_first == failed_again,
                "the same file resolves differently", first + "\n---\n" + again);
    return 0;
}
