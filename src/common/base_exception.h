// The root of the client's exception family and the internal-error exception.
#pragma once

#include <exception>
#include <string>

namespace korvex {

// Holds one message, returned by what(). Every failure the client raises itself derives from it
// (apart from a few payload-less signals inside the fingerprinting code).
class base_exception : public std::exception {
  public:
    explicit base_exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// A state that correct inputs elsewhere in the client prevent; the code names the situation.
class internal_error_exception : public base_exception {
  public:
    explicit internal_error_exception(unsigned code);
};

}  // namespace korvex
