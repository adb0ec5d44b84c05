// Lookups in the parsed configuration file and the splitting of list-valued settings.
#include "app/config_lookup.h"

#include <regex>

namespace korvex {

std::string get_string_setting(const INIReader& config, const std::string& section,
                               const std::string& key, const std::string& fallback) {
    std::string value = config.Get(section, key, fallback);
    value.erase(0, value.find_first_not_of('"'));
    value.erase(value.find_last_not_of('"') + 1);
    return value;
}

std::string get_cli_string(const INIReader& config, const std::string& key,
                           const std::string& fallback) {
    return get_string_setting(config, "CLI", key, fallback);
}

bool get_cli_bool(const INIReader& config, const std::string& key, bool fallback) {
    return config.GetBoolean("CLI", key, fallback);
}

long get_cli_integer(const INIReader& config, const std::string& key, long fallback) {
    return config.GetInteger("CLI", key, fallback);
}

std::vector<std::string> split_list(const std::string& text) {
    static const std::regex separator("[,\\s]+");
    std::vector<std::string> items(
        std::sregex_token_iterator(text.begin(), text.end(), separator, -1),
        std::sregex_token_iterator());
    // The token iterator yields nothing for an empty text; the list still has its one empty item.
    if (items.empty()) items.emplace_back();
    return items;
}

}  // namespace korvex
