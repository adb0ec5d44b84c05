// Tells the client's requests apart by their form fields and answers each from the index.
#include "server/request_router.h"

#include "common/form_codec.h"
#include "common/log.h"
#include "common/text_utils.h"
#include "server/cve_feed.h"
#include "server/matcher.h"
#include "server/request_hygiene.h"
#include "server/server_version.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace korvex::server {

namespace {

using json = nlohmann::ordered_json;

// Replacement characters rather than an exception: an error answer must never fail itself.
std::string error_answer(const std::string& message) {
    return json{{"status", "error"}, {"error", message}}.dump(-1, ' ', false,
                                                              json::error_handler_t::replace);
}

// Values reach the database, answers and the log only as well-formed UTF-8: a rule stored
// with broken bytes could never be named again to remove it.
void check_text(const form_body& form, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        // A field missing from the form passes. The first field present with broken bytes ends the
        // whole request, before any handler reads it.
        if (const auto value = form.get(name); value && !is_valid_utf8(*value)) {
            throw request_exception(std::string("invalid ") + name + ": not valid UTF-8");
        }
    }
}

// An absent field gives the fallback. A field that is present must be a whole decimal number that
// fits in int, so "", "12abc" and "99999999999" all throw. strtol skips leading blanks and takes a
// sign, so " +7" gives 7. The range test matters where long is 64-bit: strtol itself would not
// report 99999999999 as an error there.
int int_field(const form_body& form, const char* name, int fallback) {
    const auto text = form.get(name);
    if (!text) return fallback;
    errno = 0;
    char* end = nullptr;
    // errno is cleared first because strtol only sets it on overflow and never clears it.
    const long value = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) {
        throw request_exception(std::string("invalid ") + name + ": '" + *text + "'");
    }
    return static_cast<int>(value);
}

json whitelist_json(const whitelist& list) {
    // The answer carries each whitelist as {"wid","name","rules":[{"rid","rule"}...]}, in the
    // order the store returns the rules.
    json rules = json::array();
    for (const whitelist_rule& rule : list.rules) {
        rules.push_back(json{{"rid", rule.id}, {"rule", rule.rule}});
    }
    return json{{"wid", list.id}, {"name", list.name}, {"rules", std::move(rules)}};
}

// The client sends "==>" unless told otherwise; a marker is a few characters, not a payload.
constexpr std::size_t max_marker = 64;

request_exception answer_too_large(std::size_t max_answer) {
    return request_exception("the answer would be above the limit of " +
                             std::to_string(max_answer) + " bytes");
}

std::string answer_scan(index_store& store, const match_ids& ids, std::int64_t account,
                        const form_body& form) {
    scan_request request;
    // Dereferenced unchecked: answer() routes here only when form.has("hashes").
    request.hashes = *form.get("hashes");
    // Defaults apply only to absent fields: maxmatches 10, sensitivity 6, chaos-monkey 0. A
    // present but malformed value throws in int_field.
    request.max_matches = int_field(form, "maxmatches", 10);
    request.sensitivity = int_field(form, "sensitivity", 6);
    request.whitelist = form.get("w");
    // Only the exact value "1" turns security or blind on; "true" or "yes" leave them off.
    request.security = form.get("security").value_or("0") == "1";
    request.fields = form.get("fields");
    request.blind = form.get("blind").value_or("0") == "1";
    request.chaos_percent = int_field(form, "chaos-monkey", 0);
    if (request.max_matches < 1) throw request_exception("invalid maxmatches: below 1");
    if (request.chaos_percent < 0 || request.chaos_percent > 100) {
        throw request_exception("invalid chaos-monkey: not a percentage");
    }
    return matcher(store, ids).scan(account, request);
}

std::string answer_mirror(index_store& store, const match_ids& ids, std::int64_t account,
                          const form_body& form, std::size_t max_answer) {
    // The "m" field dereferenced below is known to exist, because answer() routes here only when
    // form.has("m").
    const std::string marker = form.get("marker").value_or("==>");
    if (marker.size() > max_marker) {
        throw request_exception("invalid marker: above " + std::to_string(max_marker) + " bytes");
    }
    const auto match = ids.open(*form.get("m"), account);
    // Any id that ids.open cannot open for this account is refused with the same message.
    if (!match) throw request_exception("unknown match id");
    const auto text = store.file_text(match->file);
    if (!text) throw request_exception("the matched file is no longer indexed");
    // Every line may carry the marker: the bound is known before the answer is built.
    const auto lines = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) + 1;
    // Each line is charged the marker plus one byte. Example: a 10000-byte text with 199 newlines
    // is 200 lines; with "==>" the bound is 10000 + 200*4 = 10800, checked before mark_lines
    // builds anything.
    if (text->size() + lines * (marker.size() + 1) > max_answer) throw answer_too_large(max_answer);
    return mark_lines(*text, *match, marker);
}

std::string answer_cpe(index_store& store, const std::string& list) {
    json answer = json::array();
    // Names keep their input order, and empty ones from doubled or trailing commas are skipped. A
    // repeated name gets a repeated entry.
    for (const std::string& name : split_commas(list)) {
        if (name.empty()) continue;
        json cves = json::array();
        for (const cve_record& record : cves_for_cpe(store, name)) {
            json entry{{"id", record.id}, {"severity", record.severity}};
            // The score member appears only when the record has a score, so clients must treat it
            // as optional.
            if (record.score) entry["score"] = *record.score;
            entry["description"] = record.description;
            cves.push_back(std::move(entry));
        }
        answer.push_back(json{{"cpe", name}, {"cve", std::move(cves)}});
    }
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string answer_whitelist_list(index_store& store, std::int64_t account,
                                  const std::string& name) {
    json answer = json::array();
    // An empty name lists every whitelist of the account; a non-empty one lists exactly one or
    // fails.
    if (name.empty()) {
        for (const whitelist& list : store.whitelists(account)) {
            answer.push_back(whitelist_json(list));
        }
    } else {
        const auto list = store.find_whitelist(account, name);
        if (!list) throw request_exception("unknown whitelist: " + name);
        answer.push_back(whitelist_json(*list));
    }
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string answer_whitelist_change(index_store& store, std::int64_t account,
                                    const form_body& form) {
    // answer() routes here only when "w" is present, and with "wa" or "wr" present too. That is
    // why both dereferences are sound.
    const std::string name = *form.get("w");
    if (name.empty()) throw request_exception("empty whitelist name");
    // When a form carries both "wa" and "wr", the add wins and the removal is ignored.
    if (const auto rule = form.get("wa")) {
        if (rule->empty()) throw request_exception("empty whitelist rule");
        const auto [wid, rid] = store.add_rule(account, name, *rule);
        return json{
            {"status", "ok"}, {"wid", wid}, {"rid", rid}, {"whitelist", name}, {"rule", *rule}}
            .dump();
    }
    const std::string rule = *form.get("wr");
    const auto removed = store.remove_rule(account, name, rule);
    if (!removed) throw request_exception("no rule '" + rule + "' in whitelist '" + name + "'");
    return json{{"status", "ok"},
                {"wid", removed->first},
                {"rid", removed->second},
                {"whitelist", name},
                {"rule", rule}}
        .dump();
}

std::string answer_score_set(index_store& store, std::int64_t account, const std::string& value) {
    const auto parts = split_commas(value);
    // The value must split into exactly three parts with a non-empty author and artifact. For
    // example, "alice,libfoo,-5" sets a score of -5 for alice's libfoo.
    if (parts.size() != 3 || parts[0].empty() || parts[1].empty()) {
        throw request_exception("score-list-set expects AU,AR,S");
    }
    errno = 0;
    char* end = nullptr;
    const long long score = std::strtoll(parts[2].c_str(), &end, 10);
    // Rejects an empty score, trailing characters ("5x") and values beyond long long, which
    // strtoll reports through errno.
    if (parts[2].empty() || *end != '\0' || errno != 0) {
        throw request_exception("score-list-set: invalid score '" + parts[2] + "'");
    }
    store.set_score(account, parts[0], parts[1], score);
    return json{{"status", "ok"}, {"author", parts[0]}, {"artifact", parts[1]}, {"score", score}}
        .dump();
}

std::string answer_score_clear(index_store& store, std::int64_t account, const std::string& value) {
    const auto parts = split_commas(value);
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
        throw request_exception("score-list-clear expects AU,AR");
    }
    // Clearing a pair that has no score is an error, not a silent success.
    if (!store.clear_score(account, parts[0], parts[1])) {
        throw request_exception("no score for '" + parts[0] + "," + parts[1] + "'");
    }
    return json{{"status", "ok"}, {"author", parts[0]}, {"artifact", parts[1]}}.dump();
}

std::string answer_score_list(index_store& store, std::int64_t account) {
    json answer = json::array();
    for (const score_entry& entry : store.scores(account)) {
        answer.push_back(
            json{{"author", entry.author}, {"artifact", entry.artifact}, {"score", entry.score}});
    }
    return answer.dump();
}

}  // namespace

std::string route_answer(const char* backend) {
    char host[256] = {};
    // The size given is one less than the buffer, and the buffer starts zeroed. A truncated name
    // therefore still ends in a NUL; on failure the host is sent as empty.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return json::array({json{{"app", "korvex-server"},
                             {"host", host},
                             {"version", server_version},
                             {"mode", backend}}})
        .dump();
}

class request_router::session_lease {
  public:
    // The session is taken in the constructor and handed back in the destructor. A session goes
    // back to the pool even when the request throws.
    explicit session_lease(request_router& owner) : owner_(owner), session_(owner.take_session()) {}
    ~session_lease() { owner_.give_back(std::move(session_)); }
    // Copying is deleted so that one session cannot be given back twice.
    session_lease(const session_lease&) = delete;
    session_lease& operator=(const session_lease&) = delete;
    index_store& operator*() { return *session_; }

  private:
    request_router& owner_;
    std::unique_ptr<index_store> session_;
};

request_router::request_router(router_settings settings) : settings_(std::move(settings)) {
    // The match key comes from this first session, so every router on the same index seals and
    // opens match ids alike. The session is then pooled for reuse, not closed.
    auto first = open_index(settings_.database);
    ids_.emplace(first->match_key(), settings_.match_age);
    give_back(std::move(first));
}

request_router::~request_router() = default;

std::unique_ptr<index_store> request_router::take_session() {
    {
        // The lock covers only the pop. A new connection is opened outside it, so a slow connect
        // does not stall threads returning sessions.
        const std::lock_guard<std::mutex> lock(pool_mutex_);
        if (!idle_.empty()) {
            auto session = std::move(idle_.back());
            idle_.pop_back();
            return session;
        }
    }
    return open_index(settings_.database, false);
}

void request_router::give_back(std::unique_ptr<index_store> session) {
    const std::lock_guard<std::mutex> lock(pool_mutex_);
    // Sessions are never closed here, so the pool settles at the peak number of requests that ran
    // at once.
    idle_.push_back(std::move(session));
}

bool request_router::knows_token(const std::string& token) {
    session_lease session(*this);
    return (*session).account_of(token).has_value();
}

std::string request_router::answer(std::string_view body, std::string_view peer) {
    const auto started = std::chrono::steady_clock::now();
    const form_body form(body);
    // A missing token becomes "", which is refused at once at the account check below without
    // touching the database.
    const std::string token = form.get("token").value_or("");
    // Only the masked form reaches the log lines below; the raw token never does.
    const std::string masked = text_utils::mask_token(token);
    const char* kind = "unknown";
    std::string answer;
    try {
        session_lease session(*this);
        index_store& store = *session;
        const auto account = token.empty() ? std::nullopt : store.account_of(token);
        if (!account) {
            // Not even the first characters: they would narrow a guess.
            LOG_WARN("{} refused token: {} characters; answered empty", peer, token.size());
            // This path returns before the timing log, so a refused token leaves only this
            // warning.
            return {};
        }
        // "token" and "hashes" are not in this list, so they are not checked for UTF-8 here.
        check_text(form, {"maxmatches", "sensitivity", "w", "wa", "wr", "wl", "security", "fields",
                          "blind", "chaos-monkey", "m", "marker", "cpe", "score-list-set",
                          "score-list-clear"});
        // The branches are tried in this order, and the first match decides. A form with both
        // "hashes" and "m" is treated as a scan, and any request with test-route=1 is a route
        // test.
        if (form.get("test-route").value_or("") == "1") {
            kind = "route";
            answer = route_answer(store.backend());
        } else if (form.has("hashes")) {
            kind = "scan";
            answer = answer_scan(store, *ids_, *account, form);
        } else if (form.has("m")) {
            kind = "mirror";
            answer = answer_mirror(store, *ids_, *account, form, settings_.max_answer);
        } else if (const auto cpe = form.get("cpe")) {
            kind = "cpe";
            answer = answer_cpe(store, *cpe);
        } else if (const auto name = form.get("wl"); name && form.get("wlon") == "1") {
            kind = "whitelist-ls";
            answer = answer_whitelist_list(store, *account, *name);
        } else if (form.has("w") && (form.has("wa") || form.has("wr"))) {
            kind = form.has("wa") ? "whitelist-add" : "whitelist-rm";
            answer = answer_whitelist_change(store, *account, form);
        } else if (const auto value = form.get("score-list-set")) {
            kind = "score-list-set";
            answer = answer_score_set(store, *account, *value);
        } else if (const auto value = form.get("score-list-clear")) {
            kind = "score-list-clear";
            answer = answer_score_clear(store, *account, *value);
        } else if (form.has("score-list-ls")) {
            kind = "score-list-ls";
            answer = answer_score_list(store, *account);
        } else {
            throw request_exception("unknown request");
        }
        // This check covers every kind of answer after it is built; the mirror has already been
        // bounded before building.
        if (answer.size() > settings_.max_answer) throw answer_too_large(settings_.max_answer);
    } catch (const request_exception& e) {
        // Request errors are logged as warnings, other failures as errors. Both answer with the
        // error JSON. log_safe escapes the message for the log line, while error_answer keeps it
        // as text in the JSON.
        LOG_WARN("{} {} token {} refused: {}", peer, kind, masked, log_safe(e.what()));
        answer = error_answer(e.what());
    } catch (const std::exception& e) {
        LOG_ERROR("{} {} token {} failed: {}", peer, kind, masked, log_safe(e.what()));
        answer = error_answer(e.what());
    }
    // The elapsed time includes taking a session and checking the token, not only building the
    // answer.
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    LOG_INFO("{} {} token {} {} bytes in {:.3f} ms", peer, kind, masked, answer.size(), elapsed_ms);
    return answer;
}

}  // namespace korvex::server
