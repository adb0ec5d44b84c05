// The release of the matching server, shown by its route answer and its usage text.
#pragma once

namespace korvex::server {

inline constexpr const char* server_version = "1.0.0";

}  // namespace korvex::server
