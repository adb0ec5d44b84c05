// The credits text printed by --credits.
#pragma once

#include <string>

namespace korvex {

// The makers' overview, then each linked component's name, address and licence; ends "[EOF]\n".
const std::string& credits_text();

}  // namespace korvex
