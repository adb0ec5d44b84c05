// The failure of an action whose implementation has not landed in this build yet.
#pragma once

#include "common/base_exception.h"

#include <string>

namespace korvex {

class not_available_exception : public base_exception {
  public:
    explicit not_available_exception(const std::string& what)
        : base_exception(what + " is not available yet") {}
};

}  // namespace korvex
