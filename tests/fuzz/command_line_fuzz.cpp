// Fuzzes the command-line parser: words (the input cut at zero bytes) give settings or one of
// the parser's own errors, parsing the same words twice resolves the same settings, and no
// secret given on the command line shows in the logged command line or the options dump.
#include "app/logging.h"
#include "app/options_cli.h"
#include "common/text_utils.h"
#include "fingerprint/crypto.h"
#include "fuzz/fuzz_check.h"

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace korvex;

const char* const secrets[] = {"Tq7tokenSECRET", "Pq7proxySECRET", "Hq7hostSECRET"};

// A back-reference or repeat count of ten digits or more in an exclusion pattern overflows a
// signed integer inside the standard library's regex compiler (undefined behaviour there, not
// here); such patterns are left out.
bool has_huge_regex_number(const std::string& word) {
    std::size_t digits = 0;
    for (std::size_t k = word.size(); k-- > 0;) {
        if (word[k] >= '0' && word[k] <= '9') {
            ++digits;
            continue;
        }
        if (digits >= 10 && (word[k] == '\\' || word[k] == '{' || word[k] == ',')) return true;
        digits = 0;
    }
    return false;
}

// Malformed short options end the process at once by design; such inputs are left out. So are
// options that read files named by the input (--config, --exclude-from), which could name a
// device that never ends.
bool admissible(const std::vector<std::string>& words) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.rfind("--co", 0) == 0 || word.rfind("--exclude-f", 0) == 0) return false;
        if (has_huge_regex_number(word)) return false;
        if (word.size() < 2 || word[0] != '-' || word[1] == '-') continue;
        for (std::size_t k = 1; k < word.size(); ++k) {
            const char c = word[k];
            if (c == 't') {
                if (k + 1 == word.size() && i + 1 == words.size()) return false;
                break;
            }
            if (c != 'h' && c != 'd' && c != 'v' && c != 's') return false;
        }
    }
    return true;
}

// The resolved settings as text, or the message of the parser's error.
std::string resolve(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    options_cli settings(static_cast<int>(words.size()), argv.data());
    try {
        settings.parse();
    } catch (const std::invalid_argument& error) {
        const std::string message = error.what();
        fuzz::check(message.rfind("missing argument for option: --", 0) == 0 ||
                        message.rfind("invalid option: --", 0) == 0 ||
                        message == "--exclude-dir needs a directory name, not an empty text",
                    "option error message", message);
        return message;
    } catch (const std::regex_error& error) {
        return std::string("pattern: ") + error.what();
    } catch (const options_cli::invalid_proxy_settings& error) {
        return error.what();
    } catch (const text_utils::invalid_hex_char_exception& error) {
        return error.what();
    } catch (const crypto::crypto_failed_exception& error) {
        return error.what();
    }
    fuzz::check(settings.scanning.threads != 0, "zero threads resolved");
    fuzz::check(
        settings.targets.size() == static_cast<std::size_t>(std::max(settings.positional_count, 0)),
        "targets and positional words differ");
    std::string text = options_summary(settings) + "\naction " +
                       std::to_string(static_cast<int>(settings.action()));
    for (const auto& target : settings.targets) text += "\ntarget " + target.string();
    const std::string logged = command_line_for_log(static_cast<int>(words.size()), argv.data());
    for (const char* secret : secrets) {
        fuzz::check(text.find(secret) == std::string::npos, "secret in the options dump", text);
        fuzz::check(logged.find(secret) == std::string::npos, "secret in the logged command line",
                    logged);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool environment_cleared = [] {
        unsetenv("KORVEX_CLI_HOST");
        unsetenv("KORVEX_CLI_TOKEN");
        return true;
    }();
    (void)environment_cleared;
    if (size == 0) return 0;

    std::vector<std::string> words{"korvex"};
    // An odd first byte puts a token, proxy credentials and a host password in front.
    if (data[0] & 1) {
        words.push_back(std::string("--token=") + secrets[0]);
        words.push_back("--proxy-user=someone");
        words.push_back(std::string("--proxy-pass=") + secrets[1]);
        words.push_back(std::string("--host=http://someone:") + secrets[2] + "@127.0.0.1:9");
    }
    const std::size_t first_input_word = words.size();
    const std::string text = fuzz::as_text(data + 1, size - 1);
    std::size_t start = 0;
    while (start <= text.size() && words.size() < 64) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The input itself spelling a secret would show legitimately, as a target say.
    for (std::size_t i = first_input_word; i < words.size(); ++i) {
        for (const char* secret : secrets) {
            if (words[i].find(secret) != std::string::npos) return 0;
        }
    }
    if (!admissible(words)) return 0;

    const std::string first = resolve(words);
    const std::string again = resolve(words);
    fuzz::check(first == again, "the same words resolve differently", first + "\n---\n" + again);
    return 0;
}
