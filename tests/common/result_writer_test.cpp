// The result writer: whole results from many threads, and observers told of each file in order.
#include "common/result_writer.h"

#include "common/visible_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace korvex {
namespace {

struct path_recorder final : result_observer {
    void on_file(const file_report& report) override { paths.emplace_back(report.path); }
    std::vector<std::string> paths;
};

// Answers of real size (tens of kilobytes, several lines) from four workers: each must arrive
// whole, and the observer must hear of the files in the order their results were written.
TEST(result_writer_test, results_of_many_threads_stay_whole_and_observers_follow_the_output) {
    std::string printed;
    result_writer out(printed);
    path_recorder recorder;
    out.attach(recorder);
    constexpr int workers = 4;
    constexpr int files_each = 200;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&out, w] {
            for (int f = 0; f < files_each; ++f) {
                const std::string path = std::to_string(w) + "/" + std::to_string(f);
                const std::string line = "{\"file\":\"" + path + "\",\"x\":\"" +
                                         std::string(12000, static_cast<char>('a' + w)) + "\"}";
                file_report report;
                report.path = path;
                out.write_file(line + "\n" + line, true, false, report);
            }
        });
    }
    for (std::thread& t : threads) t.join();

    std::vector<std::string> written_paths;
    std::size_t start = 0;
    while (start < printed.size()) {
        const std::size_t first_end = printed.find('\n', start);
        const std::size_t second_end = printed.find('\n', first_end + 1);
        ASSERT_NE(second_end, std::string::npos);
        const std::string first = printed.substr(start, first_end - start);
        ASSERT_EQ(first, printed.substr(first_end + 1, second_end - first_end - 1))
            << "a result was split by another";
        const std::size_t name_start = first.find("\"file\":\"") + 8;
        written_paths.push_back(first.substr(name_start, first.find('"', name_start) - name_start));
        start = second_end + 1;
    }
    EXPECT_EQ(written_paths.size(), static_cast<std::size_t>(workers * files_each));
    EXPECT_EQ(recorder.paths, written_paths);
}

TEST(result_writer_test, an_empty_result_writes_nothing_but_is_still_reported) {
    std::string printed;
    result_writer out(printed);
    path_recorder recorder;
    out.attach(recorder);
    file_report report;
    report.path = "hidden.c";
    out.write_file("", true, true, report);
    out.write_json("{\"a\":1}", true);
    EXPECT_EQ(printed, "{\n    \"a\": 1\n}\n");
    EXPECT_EQ(recorder.paths, std::vector<std::string>{"hidden.c"});
}

// A fetched source of real size with every kind of byte in it: written in pieces, it must read
// exactly as the whole text made visible at once.
TEST(result_writer_test, plain_text_is_written_with_its_control_characters_shown) {
    std::mt19937 random(16);
    std::string text(300 * 1024, '\0');
    for (char& c : text)
        c = static_cast<char>(random() % 3 == 0 ? random() % 256 : 'a' + random() % 26);
    std::string expected = text;
    ASSERT_TRUE(visible_text::show_controls_in_plain_text(expected));
    std::string printed;
    result_writer out(printed);
    out.write_text(text);
    EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace korvex
