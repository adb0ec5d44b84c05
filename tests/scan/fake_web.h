// An in-memory server connection for the scan tests: answers each request from a function.
#pragma once

#include "web/web.h"

#include <functional>
#include <string>

namespace korvex::test {

// The value of `field` in a form body, as sent (still percent-encoded); empty when absent.
inline std::string form_field(const std::string& body, const std::string& field) {
    const std::string key = field + "=";
    std::size_t at = body.rfind("&" + key);
    at = at == std::string::npos ? (body.rfind(key, 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    return body.substr(start, body.find('&', start) - start);
}

class fake_web : public web {
  public:
    using responder = std::function<std::string(const std::string& body)>;

    explicit fake_web(responder respond)
        : web("http://fake/", "token"), respond_(std::move(respond)) {}

    std::string post(const std::string&, const std::string& body) override {
        return respond_(body);
    }

  private:
    responder respond_;
};

}  // namespace korvex::test
