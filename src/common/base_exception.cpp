// Message construction for the internal-error exception.
#include "common/base_exception.h"

namespace korvex {

internal_error_exception::internal_error_exception(unsigned code)
    : base_exception("internal error: " + std::to_string(code)) {}

}  // namespace korvex
