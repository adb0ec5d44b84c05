// One data item through the pipeline: files and ready payloads, server and local mode, failures.
#include "scan/scan_pipeline.h"

#include "common/scan_exception.h"
#include "fingerprint/source_file.h"
#include "scan/fake_web.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

class scan_pipeline_test : public testing::Test {
  protected:
    // Each call gets a fresh output string and returns only what the pipeline wrote for that one
    // item. A null connection is used for local runs.
    std::string run(const work_item& item, web* connection) {
        std::string printed;
        result_writer out(printed);
        run_file_pipeline(out, item, connection, keys, source, settings);
        return printed;
    }

    test::temp_dir root;
    scan_settings settings;
    const crypto::key_material keys{crypto::key_type::fingerprint_key};
    source_file source;
};

TEST_F(scan_pipeline_test, server_answers_and_their_failures) {
    const std::string lines =
        "int main() {\n  int a = 1;\n  int b = 2;\n  int c = a + b;\n"
        "  return c;\n  // end\n}\n";
    const std::string code = root.write_file("code.c", lines);
    // A one-byte file produces the "file <=1 byte" reason instead of a request.
    const std::string tiny = root.write_file("tiny.c", "x");
    struct row {
        const char* label;
        work_item item;
        std::string answer;
        std::string expected;
    };
    // A ready payload is sent as it stands, while a file is fingerprinted first. Empty or non-JSON
    // answers become "none" with a reason, and the invalid text is echoed with its quotes escaped.
    // A missing file yields a line, not an exception.
    const std::vector<row> rows = {
        {"ready payload",
         {work_kind::data, "p.c", "PAYLOAD"},
         R"({"match":"none"})",
         "{\"filename\":\"p.c\",\"match\":\"none\"}\n"},
        {"file",
         {work_kind::data, code, std::nullopt},
         R"({"match":"full"})",
         "{\"filename\":\"" + code + "\",\"match\":\"full\"}\n"},
        {"empty answer",
         {work_kind::data, "p.c", "PAYLOAD"},
         "",
         "{\"filename\":\"p.c\",\"match\":\"none\",\"reason\":\"empty response (token "
         "invalid?)\"}\n"},
        {"invalid answer",
         {work_kind::data, "p.c", "PAYLOAD"},
         "<h1>\"500\"</h1>",
         "{\"filename\":\"p.c\",\"match\":\"none\",\"reason\":\"invalid response\", "
         "\"response\":\"<h1>\\\"500\\\"</h1>\"}\n"},
        {"one-byte file",
         {work_kind::data, tiny, std::nullopt},
         R"({"match":"none"})",
         "{\"filename\":\"" + tiny + "\",\"match\":\"none\",\"reason\":\"file <=1 byte\"}\n"},
        {"missing file",
         {work_kind::data, "missing.c", std::nullopt},
         R"({"match":"none"})",
         "{\"filename\":\"missing.c\",\"match\":\"none\",\"reason\":\"file does not exist\"}\n"},
    };
    for (const row& r : rows) {
        std::string sent;
        // A new server per row resets sent, so a row that sends nothing leaves it empty.
        test::fake_web server([&](const std::string& body) {
            sent = test::form_field(body, "hashes");
            return r.answer;
        });
        EXPECT_EQ(run(r.item, &server), r.expected) << r.label;
        // Only ready payloads have a known text to compare. File payloads are computed by the
        // pipeline.
        if (r.item.payload) {
            EXPECT_EQ(sent, *r.item.payload) << r.label;
        }
    }
}

TEST_F(scan_pipeline_test, local_mode_prints_records_and_failure_lines) {
    settings.output.local_records = true;
    // The leading number is the length of the name, as the later tiny.size() check confirms:
    // "a,b.c" has 5 characters, even though it contains a comma.
    EXPECT_EQ(run({work_kind::data, "a,b.c", "PAYLOAD"}, nullptr), "5,a,b.c,PAYLOAD\n");
    const std::string tiny = root.write_file("tiny.c", "x");
    // In local mode a failed file becomes an IGNORE record, with underscores in place of spaces,
    // rather than a JSON line.
    EXPECT_EQ(run({work_kind::data, tiny, std::nullopt}, nullptr),
              std::to_string(tiny.size()) + "," + tiny + ",IGNORE:file_<=1_byte.\n");
}

TEST_F(scan_pipeline_test, under_grep_a_failed_file_ends_the_run) {
    settings.grep = true;
    const std::string tiny = root.write_file("tiny.c", "x");
    try {
        // Under grep the same one-byte failure is thrown as a scan_exception naming the file,
        // instead of being printed.
        run({work_kind::data, tiny, std::nullopt}, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const scan_exception& error) {
        EXPECT_EQ(std::string(error.what()), "scan exception: file <=1 byte, filename: " + tiny);
    }
}

TEST_F(scan_pipeline_test, tags_are_stripped_for_listed_extensions_only) {
    settings.strip_tags = {".html", ".htaccess", ".gz"};
    struct row {
        const char* name;
        bool expected;
    };
    // Matching is on the name's ending and is case-sensitive: "b.HTML" fails. ".htaccess" matches
    // a name that is only the extension, and "x.tar.gz" matches ".gz". "html" without a dot and
    // ".." do not match.
    for (const row& r : std::vector<row>{{"a/b.html", true},
                                         {"a/b.HTML", false},
                                         {"a/.htaccess", true},
                                         {"a/x.tar.gz", true},
                                         {"a/html", false},
                                         {"a/..", false}}) {
        EXPECT_EQ(strips_tags(r.name, settings), r.expected) << r.name;
    }
    // With an empty list, no name has its tags stripped.
    settings.strip_tags.clear();
    EXPECT_FALSE(strips_tags("a.html", settings));
}

}  // namespace
}  // namespace korvex
