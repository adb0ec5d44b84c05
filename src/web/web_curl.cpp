// The libcurl connection: options, retries, simulated failures and the transfer trace.
#include "web/web_curl.h"

#include "common/log.h"
#include "common/text_utils.h"
#include "fingerprint/random.h"

#include <fmt/core.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace korvex {

namespace {

void init_curl_globally() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] {
        result = curl_global_init(CURL_GLOBAL_ALL);
        if (result == CURLE_OK) std::atexit(curl_global_cleanup);
    });
    // A failed set-up stays failed: every later connection reports the same reason.
    if (result != CURLE_OK) throw web::web_operation_failed(curl_easy_strerror(result));
}

// libcurl calls these from C code, so nothing may be thrown through them: a failed or refused
// append returns a short count, which libcurl turns into a write error of this transfer, and a
// stall a non-zero value, which aborts it.
std::size_t append_to_guard(char* data, std::size_t size, std::size_t count, void* guard) {
    const std::size_t bytes = size * count;
    try {
        return static_cast<transfer_guard*>(guard)->append(std::string_view(data, bytes)) ? bytes
                                                                                          : 0;
    } catch (...) {
        return 0;
    }
}

int watch_progress(void* guard, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    return static_cast<transfer_guard*>(guard)->progress(transfer_guard::clock::now(),
                                                         static_cast<std::uint64_t>(received),
                                                         static_cast<std::uint64_t>(sent))
               ? 0
               : 1;
}

// An answer above the bound would come again as large: the request fails without a retry.
class answer_too_large : public web::web_operation_failed {
  public:
    using web_operation_failed::web_operation_failed;
};

const char* direction_label(curl_infotype kind) {
    switch (kind) {
        case CURLINFO_HEADER_IN:
            return "<= recv header";
        case CURLINFO_HEADER_OUT:
            return "=> send header";
        case CURLINFO_DATA_IN:
            return "<= recv data";
        case CURLINFO_DATA_OUT:
            return "=> send data";
        case CURLINFO_SSL_DATA_IN:
            return "<= recv ssl data";
        case CURLINFO_SSL_DATA_OUT:
            return "=> send ssl data";
        default:
            return "?";
    }
}

// libcurl's info texts quote URLs as given, "user:password@" included; every such password is
// replaced by stars before the text is logged.
std::string mask_credentials_in_text(std::string text) {
    std::size_t from = 0;
    while ((from = text.find("://", from)) != std::string::npos) {
        const std::size_t start = from + 3;
        const std::size_t end = std::min(text.find_first_of("/ '\"\t\r\n", start), text.size());
        const std::string masked =
            text_utils::mask_url_credentials(text.substr(start, end - start));
        text.replace(start, end - start, masked);
        from = start + masked.size();
    }
    return text;
}

// Only libcurl's own info texts are logged; headers and bodies show just their size, so the
// token in the body and any proxy credentials in the headers never reach the log.
int trace_transfer(CURL*, curl_infotype kind, char* data, std::size_t size, void*) {
    try {
        if (kind == CURLINFO_TEXT) {
            std::string text(data, size);
            text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
            LOG_DEBUG("(CURL) == info: {}", mask_credentials_in_text(std::move(text)));
        } else {
            LOG_DEBUG("(CURL) {} size: {}", direction_label(kind), size);
        }
    } catch (...) {
        // A trace line that cannot be written must not break the transfer.
    }
    return 0;
}

long os_thread_id() {
    return static_cast<long>(syscall(SYS_gettid));
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result != CURLE_OK) throw web::web_operation_failed(curl_easy_strerror(result));
}

void trim_trailing_white_space(std::string& text) {
    const auto end = text.find_last_not_of(" \t\n\v\f\r");
    text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

web_curl::web_curl(std::string base_url, std::string token, const connection_settings& settings)
    : web(std::move(base_url), std::move(token)), settings_(settings), guard_(settings.limits) {
    init_curl_globally();
    handle_.reset(curl_easy_init());
    if (!handle_) throw web_operation_failed("failed to initialize libcurl");
}

void web_curl::set_options(const std::string& url, const std::string& body) {
    CURL* const handle = handle_.get();
    set_option(handle, CURLOPT_URL, url.c_str());
    set_option(handle, CURLOPT_POST, 1L);
    set_option(handle, CURLOPT_WRITEFUNCTION, &append_to_guard);
    set_option(handle, CURLOPT_WRITEDATA, static_cast<void*>(&guard_));
    // libcurl calls the progress function about once a second also while nothing moves.
    set_option(handle, CURLOPT_XFERINFOFUNCTION, &watch_progress);
    set_option(handle, CURLOPT_XFERINFODATA, static_cast<void*>(&guard_));
    set_option(handle, CURLOPT_NOPROGRESS, 0L);
    if (!settings_.ssl_verify) {
        set_option(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        set_option(handle, CURLOPT_SSL_VERIFYHOST, 0L);
        set_option(handle, CURLOPT_SSL_VERIFYSTATUS, 0L);
        set_option(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
        set_option(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
    }
    // A private certificate authority: verification goes on, against its certificates.
    if (settings_.ca_cert) set_option(handle, CURLOPT_CAINFO, settings_.ca_cert->c_str());
    if (settings_.ca_path) set_option(handle, CURLOPT_CAPATH, settings_.ca_path->c_str());
    // A stalled server must end the run with a message, not hold it for ever; 0 keeps no limit.
    if (settings_.timeout_seconds > 0) {
        set_option(handle, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeout_seconds));
        set_option(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.timeout_seconds));
    }
    if (settings_.trace) {
        set_option(handle, CURLOPT_DEBUGFUNCTION, &trace_transfer);
        set_option(handle, CURLOPT_VERBOSE, 1L);
    }
    if (settings_.proxy_url) {
        set_option(handle, CURLOPT_PROXY, settings_.proxy_url->c_str());
        if (settings_.proxy_credentials) {
            set_option(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
            set_option(handle, CURLOPT_PROXYUSERPWD, settings_.proxy_credentials->c_str());
        }
    }
    set_option(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // libcurl keeps the pointer, not a copy: the body outlives the transfer in post's caller.
    set_option(handle, CURLOPT_POSTFIELDS, body.c_str());
}

void web_curl::perform_once(int attempts) {
    guard_.start(transfer_guard::clock::now());
    CURLcode result = curl_easy_perform(handle_.get());
    const auto thread = os_thread_id();
    switch (guard_.state()) {
        case transfer_guard::verdict::too_large:
            throw answer_too_large(
                fmt::format("answer larger than {} bytes, the limit of --max-answer (thread {})",
                            guard_.limits().max_answer, thread));
        case transfer_guard::verdict::stalled:
            throw web_operation_failed(
                fmt::format("no data for {} s, the limit of --stall-time ({} retries, thread {})",
                            guard_.limits().stall_time.count(), attempts, thread));
        case transfer_guard::verdict::running:
            break;
    }
    if (settings_.simulate_failures && random_int31() % 2 == 0) {
        result = CURLE_OPERATION_TIMEDOUT;
    }
    if (result != CURLE_OK) {
        throw web_operation_failed(fmt::format("{} ({} retries, thread {})",
                                               curl_easy_strerror(result), attempts, thread));
    }
}

std::string web_curl::post(const std::string& url, const std::string& body) {
    set_options(url, body);
    const int attempts = settings_.attempts;
    for (int left = attempts; left > 0;) {
        try {
            perform_once(attempts);
            break;
        } catch (const answer_too_large&) {
            throw;
        } catch (const std::exception&) {
            --left;
            if (left == 0) throw;
            LOG_DEBUG("retrying, left: {}", left);
        }
    }
    std::string answer = guard_.take_answer();
    trim_trailing_white_space(answer);
    return answer;
}

}  // namespace korvex
