// A hostile or broken server against the built client: control sequences in answers and in
// indexed files reach the terminal only in a visible form, a server that never answers or never
// stops answering ends the request with a clear message, and --pretty refuses deep nesting.
#include "e2e/cli_run.h"
#include "server/server_process.h"
#include "support/test_server.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace korvex::test {
namespace {

constexpr const char* token = "H0st1leTst";

// Twelve distinct declaration lines for one seed, written as the scanned file.
std::string source_text(int seed) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += fmt::format("int v{}_{} = f({}, {});\n", seed, i, seed, i);
    return text;
}

// Server address and token first, then the caller's arguments.
std::vector<std::string> args_for(const std::string& url, std::vector<std::string> more) {
    std::vector<std::string> args{"--host", url, "--token", token};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Bytes a terminal would act on: C0 controls other than tab and line feed (a carriage return
// only when a line feed follows it), DEL, and C1 controls as UTF-8.
bool has_raw_control(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A CR directly before an LF is a line end and is allowed; a lone CR would move the cursor
        // back over text already printed.
        if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) return true;
        // U+0080 to U+009F are encoded in UTF-8 as 0xC2 followed by 0x80 to 0x9F; for example,
        // U+009B is C2 9B.
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

// The thread id in a failure message varies from run to run.
std::string without_thread_id(const std::string& message) {
    // Replaces only the digits, so the rest of each expected message is still compared exactly.
    return std::regex_replace(message, std::regex("thread [0-9]+\\)"), "thread N)");
}

TEST(hostile_answer_test, control_bytes_in_answers_reach_standard_output_visible) {
    test_server server;
    // In the --grep row only lines that begin with ==> are shown, with ==> replaced by three
    // spaces, so the indented "  ==>skipped" line is left out; --mirror prints every line. The
    // CRLF after "ok" stays raw, while the bare CR in "x\ry" becomes \x0d.
    const std::string mirror_text =
        "==>int a; /* \x1b]0;owned\x07\x1b[2J */\n==>ok\r\n  ==>skipped\x1b[2J\n==>x\ry \xc2\x9b"
        "2J\x7f";
    struct row {
        const char* label;
        std::string answer;
        std::vector<std::string> args;
        std::string out;
    };
    const row rows[] = {
        {"raw controls in a plain answer",
         "{\"match\":\"none\",\"note\":\"\x1b]0;owned\x07\x1b[2J\rz\"}\r\n{\"n\":\"\xc2\x9b\"}",
         {"src/f0.c"},
         "{\"filename\":\"src/f0.c\",\"match\":\"none\",\"note\":\"\\u001b]0;owned\\u0007"
         "\\u001b[2J\\u000dz\"}\r\n{\"filename\":\"src/f0.c\",\"n\":\"\\u009b\"}\n"},
        {"escaped controls under --pretty",
         R"({"match":"none","note":"\u001b[2J\u009b\u007f"})",
         {"--pretty", "src/f0.c"},
         "{\n    \"filename\": \"src/f0.c\",\n    \"match\": \"none\",\n"
         "    \"note\": \"\\u001b[2J\\u009b\\u007f\"\n}\n"},
        {"header and snippet of --grep",
         R"({"match":"partial","mid":"m1","url":"u\r","author":"a\u0007",)"
         R"("artifact":"lib\u001b[2J","license":"MIT\u009b"})",
         {"--grep", "src/f0.c"},
         "lib\\x1b[2J by a\\x07 under MIT\\xc2\\x9b license (u\\x0d)\n\n"
         "   int a; /* \\x1b]0;owned\\x07\\x1b[2J */\n   ok\r\n   x\\x0dy \\xc2\\x9b2J\\x7f\n\n"},
        {"--mirror",
         "",
         {"--mirror", "m1"},
         "==>int a; /* \\x1b]0;owned\\x07\\x1b[2J */\n==>ok\r\n  ==>skipped\\x1b[2J\n"
         "==>x\\x0dy \\xc2\\x9b2J\\x7f\n"},
    };
    cli_run cli;
    cli.dir.write_file("src/f0.c", source_text(0));
    for (const row& r : rows) {
        // Captures r by reference, which is valid because the handler is used only within this
        // iteration.
        server.respond([&](const recorded_request& request) {
            return answer::json(request.has_field("m") ? mirror_text : r.answer);
        });
        const process_result result = cli.run(args_for(server.url(), r.args));
        EXPECT_EQ(result.status, 0) << r.label << ": " << result.err;
        EXPECT_EQ(result.out, r.out) << r.label;
        EXPECT_FALSE(has_raw_control(result.out)) << r.label;
    }
}

// A third-party file indexed by the real server carries control sequences in its name and its
// lines; a project holding a copy of it is scanned, grepped and mirrored.
TEST(hostile_answer_test, control_bytes_from_an_indexed_file_reach_standard_output_visible) {
    temp_dir dir;
    std::string library;
    for (int i = 1; i <= 40; ++i) {
        library += fmt::format("    lib_total_{} = accumulate(lib_items, {}, {});", i, i, i * 11);
        if (i == 6) library += " /* \x1b]0;owned\x07\x1b[2J */";
        if (i == 8) library += " \rfake prompt";
        if (i == 10)
            library +=
                " csi\xc2\x9b"
                "2J";
        library += i == 12 ? "\r\n" : "\n";
    }
    // The indexed file is given a name that carries an escape sequence and a C1 control, so the
    // name in answers is tested as well as the contents.
    const std::string evil_name = "evil\x1b[2J\xc2\x9bname.c";
    dir.write_file("reference/" + evil_name, library);
    dir.write_file("project/copy.c", library);
    const auto server_command = [](const std::vector<std::string>& args) {
        return run_process(KORVEX_SERVER_BINARY, args);
    };
    const std::string db = dir.file("index.db");
    // Indexes reference/ under the artifact libsample, then registers the token the client sends,
    // before the server is started on that database.
    ASSERT_EQ(server_command({"add", "--db", db, "--artifact", "libsample", "--author", "Sample",
                              "--version", "1", "--license", "MIT", "--url", "u", "--quiet",
                              dir.file("reference")})
                  .status,
              0);
    ASSERT_EQ(server_command({"token", "add", "--db", db, token}).status, 0);
    // Listening on port 0 lets the server choose its port, which server.url() then reports.
    server_process server(KORVEX_SERVER_BINARY, {"serve", "--db", db, "--listen", "127.0.0.1:0"},
                          dir.file("server.log"));
    process_options options;
    options.cwd = dir.path();
    const auto client = [&](std::vector<std::string> more) {
        return run_korvex(args_for(server.url(), std::move(more)), options);
    };

    // The plain and --pretty forms must both escape the controls, yet both must parse back to the
    // exact indexed name.
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, std::vector<std::string>{"--pretty"}}) {
        std::vector<std::string> args = form;
        args.push_back("project/copy.c");
        const process_result scan = client(args);
        ASSERT_EQ(scan.status, 0) << scan.err;
        EXPECT_FALSE(has_raw_control(scan.out)) << scan.out;
        // Escaped, the name still reads as it was indexed.
        EXPECT_EQ(nlohmann::json::parse(scan.out).at("file"), evil_name) << scan.out;
    }

    const process_result scan = client({"project/copy.c"});
    // The mid of the plain scan's answer is the identifier that --mirror asks for.
    const std::string mid = nlohmann::json::parse(scan.out).at("mid");
    // An empty marker leaves mirrored lines with no prefix, so the output can be compared with the
    // library text itself.
    const process_result mirror = client({"--mirror", mid, "--marker", ""});
    EXPECT_EQ(mirror.status, 0) << mirror.err;
    std::string shown = library;
    shown.pop_back();  // the client prints the answer without its trailing line end, then "\n"
    for (const auto& [raw, visible] :
         std::vector<std::pair<std::string, std::string>>{{"\x1b", "\\x1b"},
                                                          {"\x07", "\\x07"},
                                                          {" \rfake", " \\x0dfake"},
                                                          {"\xc2\x9b", "\\xc2\\x9b"}}) {
        // The search resumes after the inserted text, so a replacement is never scanned again.
        for (std::size_t at = 0; (at = shown.find(raw, at)) != std::string::npos;) {
            shown.replace(at, raw.size(), visible);
            at += visible.size();
        }
    }
    EXPECT_EQ(mirror.out, shown + "\n");

    const process_result grep = client({"--grep", "--marker", "", "project/copy.c"});
    EXPECT_EQ(grep.status, 0) << grep.err;
    EXPECT_NE(grep.out.find("accumulate(lib_items, 6, 66); /* \\x1b]0;owned\\x07\\x1b[2J */\n"),
              std::string::npos)
        << grep.out;
    EXPECT_NE(grep.out.find("accumulate(lib_items, 12, 132);\r\n"), std::string::npos);
    EXPECT_FALSE(has_raw_control(grep.out)) << grep.out;
}

TEST(hostile_answer_test, silent_server_fails_the_request_after_the_stall_time) {
    test_server server;
    server.respond(answer::with_fault(fault::silent));
    cli_run cli;
    cli.dir.write_file("src/f0.c", source_text(0));
    cli.options.timeout = std::chrono::seconds(60);
    // With --stall-time 1, each attempt fails after 1 s without data; three attempts are made, and
    // only one message is printed.
    const process_result result = cli.run(args_for(server.url(), {"--stall-time", "1", "src"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(without_thread_id(result.err),
              "web request failed: no data for 1 s, the limit of --stall-time (3 retries, thread "
              "N)\n");
    EXPECT_EQ(server.request_count(), 3u);
}

// Each row gets a new server that streams an unterminated blob without end. The client stops
// reading at the limit, which defaults to 268435456 bytes (256 MiB), and makes no second request.
TEST(hostile_answer_test, endless_answer_fails_the_request_at_the_answer_limit) {
    struct row {
        const char* label;
        std::vector<std::string> args;
        const char* err;
    };
    const row rows[] = {
        {"--max-answer",
         {"--max-answer", "1048576", "src/f0.c"},
         "web request failed: answer larger than 1048576 bytes, the limit of --max-answer "
         "(thread N)\n"},
        {"default limit",
         {"src/f0.c"},
         "web request failed: answer larger than 268435456 bytes, the limit of --max-answer "
         "(thread N)\n"},
        {"mirror",
         {"--max-answer", "1048576", "--mirror", "m1"},
         "web request failed: answer larger than 1048576 bytes, the limit of --max-answer "
         "(thread N)\n"},
    };
    cli_run cli;
    cli.dir.write_file("src/f0.c", source_text(0));
    // 120 s leaves time to receive the 256 MiB that the default limit allows.
    cli.options.timeout = std::chrono::seconds(120);
    for (const row& r : rows) {
        test_server server;
        server.respond(answer::with_fault(fault::endless, R"({"match":"file","blob":")"));
        const process_result result = cli.run(args_for(server.url(), r.args));
        EXPECT_EQ(result.status, 1) << r.label;
        EXPECT_EQ(result.out, "") << r.label;
        EXPECT_EQ(without_thread_id(result.err), r.err) << r.label;
        // The same answer would come again: the request is not retried.
        EXPECT_EQ(server.request_count(), 1u) << r.label;
    }
}

TEST(hostile_answer_test, pretty_refuses_deep_nesting_and_prints_what_came_before) {
    test_server server;
    // A million levels of nesting, far beyond the 1000-level limit named in the message, after a
    // first whole line that --pretty still prints before refusing.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    server.respond(answer::json("{\"match\":\"none\"}\n" + deep));
    cli_run cli;
    cli.dir.write_file("src/f0.c", source_text(0));
    const process_result pretty = cli.run(args_for(server.url(), {"--pretty", "src/f0.c"}));
    EXPECT_EQ(pretty.status, 1);
    EXPECT_EQ(pretty.out, "{\n    \"filename\": \"src/f0.c\",\n    \"match\": \"none\"\n}\n");
    EXPECT_EQ(pretty.err, "--pretty refuses an answer nested deeper than 1000 levels\n");

    // Without --pretty the answer is passed on as it came.
    const process_result plain = cli.run(args_for(server.url(), {"src/f0.c"}));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "{\"filename\":\"src/f0.c\",\"match\":\"none\"}\n" + deep + "\n");
}

}  // namespace
}  // namespace korvex::test
