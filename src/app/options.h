// The abstract command-line parser: option scanning, positional arguments, configuration file.
#pragma once

#include <INIReader.h>
#include <getopt.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/base_exception.h"

namespace korvex {

class options {
  public:
    // The configuration file exists but inih reports an error in it.
    class config_parse_error : public base_exception {
      public:
        using base_exception::base_exception;
    };

    options(int arg_count, char** arg_values) : argc(arg_count), argv(arg_values) {}
    options(const options&) = delete;
    options& operator=(const options&) = delete;

    // Scans argv, handles every option, locates and reads the configuration file.
    virtual void parse();
    virtual const option* long_options() const = 0;
    virtual const char* short_options() const = 0;
    virtual void handle_option(int id) = 0;

    // Locates the configuration file (--config or the search) and parses it into `config`.
    void read_config();

    std::int32_t first_positional = -1;
    std::int32_t positional_count = -1;
    int argc;
    char** argv;
    std::optional<std::string> config_path;
    std::unique_ptr<INIReader> config;
    std::vector<const char*> positional;

  protected:
    ~options() = default;
};

}  // namespace korvex
