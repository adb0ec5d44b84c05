// The error every index backend raises when its database fails or refuses a request.
#pragma once

#include "common/base_exception.h"

#include <string>

namespace korvex::server {

class database_exception : public base_exception {
  public:
    explicit database_exception(const std::string& reason)
        : base_exception("database error: " + reason) {}
};

}  // namespace korvex::server
