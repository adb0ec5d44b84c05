// Protection of proxy passwords for the configuration file.
#include "fingerprint/proxy_password.h"

#include "common/not_available.h"

namespace korvex {

void encrypt_proxy_password(const options_cli&) { throw not_available_exception("--password"); }
std::string decrypt_proxy_password(const std::string&) {
    throw not_available_exception("encrypted proxy passwords");
}

}  // namespace korvex
