// Every request kind through the router over a small indexed corpus.
#include "server/cve_feed.h"
#include "server/matcher.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace korvex::test {
namespace {

using nlohmann::json;

// Every request kind on either backend: the answers must not tell them apart.
class request_router_test : public ::testing::TestWithParam<backend>, public router_fixture {
  protected:
    // The base fixture builds the corpus on the backend given by the test parameter.
    request_router_test() : router_fixture(GetParam()) {}
};
// Each TEST_P below runs once on SQLite and once on PostgreSQL, and the test names end in the
// backend.
KORVEX_ON_BOTH_BACKENDS(request_router_test);

TEST_P(request_router_test, a_copied_file_is_a_full_match_with_every_line_marked) {
    const auto objects = answer_objects(scan(corpus.one));
    ASSERT_EQ(objects.size(), 1u);
    const json& match = objects[0];
    EXPECT_EQ(match["match"], "full");
    EXPECT_EQ(match["artifact"], "alpha");
    EXPECT_EQ(match["author"], "Alice");
    EXPECT_EQ(match["license"], "MIT");
    EXPECT_EQ(match["url"], "https://example.org/alpha");
    EXPECT_EQ(match["version"], "1.0");
    EXPECT_EQ(match["file"], "src/one.c");
    EXPECT_EQ(match["size"], corpus.one.size());
    // one.c has the comment line plus 60 code lines, so a full match counts 61 hits.
    EXPECT_EQ(match["hits"], 61);
    EXPECT_EQ(match["file-license"], "MIT");
    EXPECT_EQ(match["lines"], "all");

    // The marker is percent-decoded to "==>". A mirror answers the matched file's text with the
    // marker in front of every line of a full match.
    const std::string mirror = post("m=" + match["mid"].get<std::string>() + "&marker=%3D%3D%3E");
    std::string expected;
    std::size_t start = 0;
    while (start < corpus.one.size()) {
        // Every line of one.c ends in a newline, so find never returns npos here.
        const std::size_t end = corpus.one.find('\n', start) + 1;
        expected += "==>" + corpus.one.substr(start, end - start);
        start = end;
    }
    EXPECT_EQ(mirror, expected);
}

TEST_P(request_router_test, twenty_copied_lines_among_new_ones_are_a_partial_match) {
    // Lines 22 to 41 of one.c (its values 21 to 40) between lines of its own.
    const std::string text =
        code_lines("mine", 1, 25) + code_lines("one", 21, 20) + code_lines("mine", 26, 25);
    const auto objects = answer_objects(scan(text));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["match"], "partial");
    EXPECT_EQ(objects[0]["file"], "src/one.c");
    EXPECT_EQ(objects[0]["hits"], 20);
    EXPECT_EQ(objects[0]["lines"], "22-41");

    // The mirror answers the whole of one.c, not the scanned text, and puts ">>" only in front of
    // the matched lines.
    const std::string mirror = post("m=" + objects[0]["mid"].get<std::string>() + "&marker=%3E%3E");
    std::size_t marked = 0;
    std::size_t line = 1;
    std::size_t start = 0;
    while (start < mirror.size()) {
        const std::size_t end = mirror.find('\n', start);
        const std::string text_line = mirror.substr(start, end - start);
        const bool is_marked = text_line.rfind(">>", 0) == 0;
        EXPECT_EQ(is_marked, line >= 22 && line <= 41) << "line " << line;
        marked += is_marked;
        ++line;
        start = end + 1;
    }
    EXPECT_EQ(marked, 20u);
}

TEST_P(request_router_test, unrelated_or_too_small_overlaps_match_nothing) {
    EXPECT_EQ(scan(code_lines("unrelated", 1, 50)), R"({"match":"none"})");
    // Five copied lines stay below the sensitivity of six ...
    const std::string few = code_lines("mine", 1, 20) + code_lines("one", 1, 5);
    // scan always sends sensitivity=6; the next request posts its own body so that it can ask for
    // 5.
    EXPECT_EQ(scan(few), R"({"match":"none"})");
    // ... and reach a sensitivity of five.
    const std::string answer =
        post("maxmatches=10&sensitivity=5&mode=normal&hashes=" + payload_of(few));
    EXPECT_EQ(answer_objects(answer).at(0)["match"], "partial");
}

TEST_P(request_router_test, payloads_that_do_not_decode_get_an_error_object) {
    const std::string good = payload_of(corpus.one);
    const struct {
        const char* label;
        std::string hashes;
    } cases[] = {
        {"empty", ""},
        {"bad marker", "9" + good.substr(1)},
        {"symbol outside the alphabet", good.substr(0, 10) + "+" + good.substr(11)},
        {"cut short", good.substr(0, good.size() - 8)},
    };
    // Each broken payload gets a status of error whose message contains "invalid payload", rather
    // than an empty answer or a crash.
    for (const auto& c : cases) {
        const json answer = json::parse(post("maxmatches=10&sensitivity=6&hashes=" + c.hashes));
        EXPECT_EQ(answer["status"], "error") << c.label;
        EXPECT_NE(answer["error"].get<std::string>().find("invalid payload"), std::string::npos)
            << c.label << ": " << answer.dump();
    }
    const json bad_limit =
        json::parse(post("maxmatches=ten&sensitivity=6&hashes=" + payload_of(corpus.one)));
    // A number field that does not parse is named in the error, with its value quoted.
    EXPECT_EQ(bad_limit["error"], "invalid maxmatches: 'ten'");
}

TEST_P(request_router_test, missing_or_unknown_tokens_get_an_empty_answer) {
    for (const std::string body :
         {"maxmatches=1&test-route=1", "token=&test-route=1", "token=NoSuchTok1&test-route=1",
          "token=tok3nabcd9&test-route=1"}) {
        // A missing, empty or unknown token gets an empty answer rather than an error object, and
        // a case-changed copy of server_token counts as unknown.
        EXPECT_EQ(router.answer(body), "") << body;
    }
}

TEST_P(request_router_test, the_score_list_orders_equal_matches_and_reports_scores) {
    // two.c is in both components: two full matches with equal hits, ordered by file id.
    auto objects = answer_objects(scan(corpus.two));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["artifact"], "alpha");
    EXPECT_EQ(objects[0]["file-license"], "BSD-3-Clause");

    // The value decodes to "Bob,beta,50", and the answer echoes the author, artifact and score it
    // stored.
    EXPECT_EQ(json::parse(post("score-list-set=Bob%2Cbeta%2C50")),
              json::parse(R"({"status":"ok","author":"Bob","artifact":"beta","score":50})"));
    objects = answer_objects(scan(corpus.two));
    // A scored match now goes before the equal alpha match, and unscored matches report a score of
    // 0.
    EXPECT_EQ(objects[0]["artifact"], "beta");
    EXPECT_EQ(objects[0]["score"], 50);
    EXPECT_EQ(objects[1]["score"], 0);
    // scan has already sent maxmatches=10, so the later maxmatches=1 is ignored and both matches
    // come back.
    EXPECT_EQ(answer_objects(scan(corpus.two, "&maxmatches=1")).size(), 2u)
        << "the first maxmatches field counts";
    EXPECT_EQ(answer_objects(post("maxmatches=1&sensitivity=6&hashes=" + payload_of(corpus.two)))
                  .at(0)["artifact"],
              "beta");
    EXPECT_EQ(post("score-list-ls=1"), R"([{"author":"Bob","artifact":"beta","score":50}])");
    // Scores belong to the account that set them.
    EXPECT_EQ(post("score-list-ls=1", other_token), "[]");

    // Once the score is cleared, the order falls back to file id and alpha leads again.
    EXPECT_EQ(json::parse(post("score-list-clear=Bob%2Cbeta"))["status"], "ok");
    EXPECT_EQ(answer_objects(scan(corpus.two))[0]["artifact"], "alpha");
    EXPECT_EQ(post("score-list-ls=1"), "[]");

    const struct {
        const char* body;
        const char* error;
    } errors[] = {
        {"score-list-set=Bob%2Cbeta", "score-list-set expects AU,AR,S"},
        {"score-list-set=Bob%2Cbeta%2Chigh", "score-list-set: invalid score 'high'"},
        {"score-list-clear=Bob", "score-list-clear expects AU,AR"},
        {"score-list-clear=Bob%2Cbeta", "no score for 'Bob,beta'"},
    };
    for (const auto& e : errors) {
        EXPECT_EQ(json::parse(post(e.body))["error"], e.error) << e.body;
    }
}

TEST_P(request_router_test, whitelist_rules_mark_the_matches_they_cover) {
    // A whitelist name with no rule or scan fields beside it is not a request kind.
    EXPECT_EQ(json::parse(post("w=approved&scan=1"))["error"], "unknown request");
    EXPECT_EQ(json::parse(scan(corpus.two, "&w=approved"))["error"], "unknown whitelist: approved");

    const json added = json::parse(post("w=approved&wa=Bob,beta"));
    EXPECT_EQ(added["status"], "ok");
    const json url_rule = json::parse(post("w=approved&wa=https://example.org/none"));
    // Each rule gets its own rid, even in the same whitelist.
    EXPECT_NE(url_rule["rid"], added["rid"]);

    // Only the beta match is covered by the Bob,beta rule: it carries the whitelist's wid and the
    // rule's rid, the alpha match carries neither, and the URL rule matches nothing.
    const auto objects = answer_objects(scan(corpus.two, "&w=approved"));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_FALSE(objects[0].contains("wid")) << objects[0].dump();
    EXPECT_EQ(objects[1]["artifact"], "beta");
    EXPECT_EQ(objects[1]["wid"], added["wid"]);
    EXPECT_EQ(objects[1]["rid"], added["rid"]);

    // An empty wl lists all of the account's whitelists; naming one gives the same single entry.
    const json listed = json::parse(post("wl=&wlon=1"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], "approved");
    EXPECT_EQ(listed[0]["rules"].size(), 2u);
    EXPECT_EQ(json::parse(post("wl=approved&wlon=1")), listed);
    EXPECT_EQ(json::parse(post("wl=other&wlon=1"))["error"], "unknown whitelist: other");
    EXPECT_EQ(post("wl=&wlon=1", other_token), "[]");

    // Removing a rule answers its rid; removing it a second time is an error, and the beta match
    // loses its wid.
    EXPECT_EQ(json::parse(post("w=approved&wr=Bob,beta"))["rid"], added["rid"]);
    EXPECT_EQ(json::parse(post("w=approved&wr=Bob,beta"))["error"],
              "no rule 'Bob,beta' in whitelist 'approved'");
    EXPECT_FALSE(answer_objects(scan(corpus.two, "&w=approved"))[1].contains("wid"));
}

TEST_P(request_router_test, fields_blind_and_chaos_change_the_scan_answer) {
    // fields keeps only the listed keys, and "match" is always kept.
    EXPECT_EQ(scan(corpus.one, "&fields=artifact,hits"),
              R"({"match":"full","artifact":"alpha","hits":61})");
    const auto blind = answer_objects(scan(corpus.one, "&blind=1"));
    EXPECT_EQ(blind[0]["mid"], "blind");
    // A blind scan gives no id that can be mirrored; it gets the same error as any unknown id.
    EXPECT_EQ(json::parse(post("m=blind&marker=x"))["error"], "unknown match id");
    // chaos-monkey=100 makes the scan fail on purpose and names itself as the reason.
    EXPECT_EQ(scan(corpus.one, "&chaos-monkey=100"),
              R"({"match":"failed","reason":"chaos-monkey"})");
    EXPECT_EQ(json::parse(scan(corpus.one, "&chaos-monkey=abc"))["error"],
              "invalid chaos-monkey: 'abc'");
}

TEST_P(request_router_test, values_that_are_not_utf8_or_too_large_are_refused_and_nothing_stored) {
    const std::string mid = answer_objects(scan(corpus.one))[0]["mid"];
    const struct {
        const char* label;
        std::string fields;
        std::string error;
    } cases[] = {
        {"number field", "maxmatches=%FF&hashes=x", "invalid maxmatches: not valid UTF-8"},
        {"whitelist and rule", "w=%FFx&wa=%FEy", "invalid w: not valid UTF-8"},
        {"rule alone", "w=ok&wa=Bob%C0%AF", "invalid wa: not valid UTF-8"},
        {"score list entry", "score-list-set=Bob,beta%ED%A0%80,5",
         "invalid score-list-set: not valid UTF-8"},
        {"marker", "m=" + mid + "&marker=%E2%82", "invalid marker: not valid UTF-8"},
        {"marker above the cap", "m=" + mid + "&marker=" + std::string(65, 'a'),
         "invalid marker: above 64 bytes"},
    };
    // Each error answer is exact, and the field named is the first one refused: with w and wa both
    // broken, w is reported.
    for (const auto& c : cases) {
        const std::string answer = post(c.fields);
        EXPECT_EQ(answer, R"({"status":"error","error":")" + c.error + "\"}") << c.label;
    }
    // Neither the whitelist request nor the score request that was refused stored anything.
    EXPECT_EQ(post("wl=&wlon=1"), "[]");
    EXPECT_EQ(post("score-list-ls=1"), "[]");
    // A 64-byte marker is the largest allowed: the answer is the file plus 64 bytes for each of
    // its 61 lines.
    EXPECT_EQ(post("m=" + mid + "&marker=" + std::string(64, 'a')).size(),
              corpus.one.size() + 64 * 61);
}

TEST_P(request_router_test, answers_above_the_limit_are_refused) {
    server::router_settings settings{corpus.database()};
    settings.max_answer = 4000;
    server::request_router small(settings);
    // small is a router separate from the fixture's, so the token is put into the body by hand.
    const auto ask = [&](const std::string& fields) {
        return small.answer(std::string("token=") + server_token + "&" + fields);
    };
    const std::string mid = answer_objects(
        ask("maxmatches=10&sensitivity=6&hashes=" + payload_of(corpus.one)))[0]["mid"];
    // 61 lines, 2.7 KB: a marker of 3 bytes stays below the limit, one of 60 does not.
    EXPECT_EQ(ask("m=" + mid + "&marker=%3D%3D%3E").size(), corpus.one.size() + 3 * 61);
    // The file is about 2.7 KB; 3 × 61 = 183 more bytes stays under 4000, but 60 × 61 = 3660 does
    // not, so the mirror is refused as a whole rather than cut short.
    EXPECT_EQ(ask("m=" + mid + "&marker=" + std::string(60, 'm')),
              R"({"status":"error","error":"the answer would be above the limit of 4000 bytes"})");
}

TEST_P(request_router_test, match_ids_belong_to_the_account_that_scanned) {
    const std::string mid = answer_objects(scan(corpus.one))[0]["mid"];
    // Another account gets "unknown match id", the same message as for a bad id.
    EXPECT_EQ(json::parse(post("m=" + mid + "&marker=x", other_token))["error"],
              "unknown match id");
    // An empty marker gives back the file byte for byte.
    EXPECT_EQ(post("m=" + mid + "&marker=", server_token), corpus.one);

    // Another process on the same index (a second node, or this one restarted) opens it too.
    server::request_router restarted{server::router_settings{corpus.database()}};
    // A second router over the same database opens the id too, so the id does not depend on
    // anything held only by the router that made it.
    EXPECT_EQ(restarted.answer(fmt::format("token={}&m={}&marker=", server_token, mid)),
              corpus.one);
}

TEST_P(request_router_test, security_scans_and_cpe_lookups_report_known_vulnerabilities) {
    {
        // The store handle lives only inside this block, so it is released before the scans below.
        const auto store = server::open_index(corpus.database());
        server::import_cve_feed(*store, R"({"vulnerabilities":[
          {"cve":{"id":"CVE-2024-0001","descriptions":[{"lang":"en","value":"Overflow in alpha."}],
            "metrics":{"cvssMetricV31":[{"cvssData":{"baseScore":7.5,"baseSeverity":"HIGH"}}]},
            "configurations":[{"nodes":[{"operator":"OR","cpeMatch":[{"vulnerable":true,
              "criteria":"cpe:2.3:a:alice:alpha:*:*:*:*:*:*:*:*","versionEndExcluding":"1.2"}]}]}]}},
          {"cve":{"id":"CVE-2024-0002","descriptions":[{"lang":"en","value":"Fixed long ago."}],
            "configurations":[{"nodes":[{"cpeMatch":[{"vulnerable":true,
              "criteria":"cpe:2.3:a:alice:alpha:0.9:*:*:*:*:*:*:*"}]}]}]}}]})");
    }
    // alpha 1.0 is below the versionEndExcluding of 1.2, so CVE-2024-0001 applies. CVE-2024-0002
    // names only version 0.9, so it does not.
    const json match = answer_objects(scan(corpus.one, "&security=1"))[0];
    EXPECT_EQ(match["cve"], json::parse(R"(["CVE-2024-0001"])"));
    EXPECT_EQ(match["cve_info"], json::parse(R"([{"id":"CVE-2024-0001","severity":"HIGH",
        "score":7.5,"description":"Overflow in alpha."}])"));
    // Without security=1 the answer has no cve keys at all.
    EXPECT_FALSE(answer_objects(scan(corpus.one))[0].contains("cve"));
    EXPECT_FALSE(answer_objects(scan(corpus.three, "&security=1"))[0].contains("cve"))
        << "beta names no CPE";

    // The value decodes to three comma-separated CPEs: alpha 0.9, alpha 1.2 and "none". The answer
    // has one entry for each, in the order given.
    const json found = json::parse(post(
        "cpe=cpe%3A2.3%3Aa%3Aalice%3Aalpha%3A0.9%2Ccpe%3A2.3%3Aa%3Aalice%3Aalpha%3A1.2%2Cnone"));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]["cpe"], "cpe:2.3:a:alice:alpha:0.9");
    // Version 0.9 falls under both CVEs: below 1.2, and exactly 0.9.
    EXPECT_EQ(found[0]["cve"].size(), 2u);
    EXPECT_EQ(found[1]["cve"].size(), 0u) << "1.2 is past the fixed version";
    EXPECT_EQ(found[2]["cve"].size(), 0u);
}

TEST_P(request_router_test, the_route_test_names_this_station) {
    const json route = json::parse(post("test-route=1"));
    ASSERT_EQ(route.size(), 1u);
    EXPECT_EQ(route[0]["app"], "korvex-server");
    EXPECT_FALSE(route[0]["host"].get<std::string>().empty());
    // The mode reported follows the backend the router was opened on.
    EXPECT_EQ(route[0]["mode"], GetParam() == backend::sqlite ? "sqlite" : "postgresql");
    EXPECT_TRUE(route[0].contains("version"));
}

}  // namespace
}  // namespace korvex::test
