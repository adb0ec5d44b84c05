// Option scanning over argv and the location and parsing of the configuration file.
#include "app/options.h"

#include <fmt/core.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korvex {

namespace {

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Whether `word` is a (possibly abbreviated, possibly "="-joined) long option whose id is `id`.
bool names_long_option(const option* table, const std::string& word, int id) {
    if (!starts_with(word, "--") || word.size() == 2) return false;
    const std::string name = word.substr(2, word.find('=') - 2);
    for (const option* entry = table; entry->name != nullptr; ++entry) {
        if (entry->val == id && std::strncmp(entry->name, name.c_str(), name.size()) == 0) {
            return true;
        }
    }
    return false;
}

bool is_long_name(const option* table, const std::string& name) {
    for (const option* entry = table; entry->name != nullptr; ++entry) {
        if (name == entry->name) return true;
    }
    return false;
}

bool config_exists(const boost::filesystem::path& path) {
    // The throwing form reports absence as a status and everything else (EACCES, ELOOP) as an
    // error.
    return boost::filesystem::status(path).type() != boost::filesystem::file_not_found;
}

}  // namespace

void options::parse() {
    if (argc != -1 && argv != nullptr) {
        opterr = 0;
        // 0 rather than 1: glibc then also forgets the scan state of an earlier parse.
        optind = 0;
        const option* table = long_options();
        int id = 0;
        while ((id = getopt_long(argc, argv, short_options(), table, nullptr)) != -1) {
            if (id != '?') {
                handle_option(id);
                continue;
            }
            const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            // glibc leaves optopt at 0 for unknown and ambiguous long options and at the option's
            // id for long options with a wrong argument; a short letter is told apart by the word.
            const bool is_long =
                optopt == 0 ? starts_with(word, "--") : names_long_option(table, word, optopt);
            if (!is_long) {
                fmt::print(stderr, "invalid option: -{}\n", static_cast<char>(optopt));
                std::exit(1);
            }
            const auto name_start = word.find_first_not_of('-');
            const std::string stripped =
                name_start == std::string::npos ? std::string() : word.substr(name_start);
            if (is_long_name(table, stripped)) {
                throw std::invalid_argument(
                    fmt::format("missing argument for option: --{}", stripped));
            }
            throw std::invalid_argument(fmt::format("invalid option: --{}", stripped));
        }
        if (optind < argc) {
            first_positional = optind;
            positional_count = argc - optind;
        }
    }
    read_config();
    positional.clear();
    if (positional_count > 0) {
        positional.assign(argv + first_positional, argv + first_positional + positional_count);
    }
}

void options::read_config() {
    namespace fs = boost::filesystem;
    if (config_path) {
        if (!config_exists(*config_path)) {
            throw std::invalid_argument(fmt::format("config file doesn't exist: {}", *config_path));
        }
    } else {
        const fs::path candidates[] = {
            "/etc/korvex.conf",
            fs::read_symlink("/proc/self/exe").parent_path() / "korvex.conf",
            "korvex.conf",
        };
        for (const fs::path& candidate : candidates) {
            if (!candidate.empty() && config_exists(candidate)) {
                config_path = candidate.string();
                break;
            }
        }
        if (!config_path) return;
    }
    // inih reads a directory as an empty file; report it as unreadable instead of ignoring it.
    config = fs::is_directory(*config_path) ? std::make_unique<INIReader>(std::string())
                                            : std::make_unique<INIReader>(*config_path);
    if (config->ParseError() != 0) {
        throw config_parse_error(fmt::format("failed to parse configuration file '{}', at line: {}",
                                             *config_path, config->ParseError()));
    }
}

}  // namespace korvex
