// The walk over temporary trees: path strings, exclusions, symbolic links, special files, errors.
#include "scan/target_walk.h"

#include "common/file_utils.h"
#include "support/run_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

namespace korvex {
namespace {

using test::temp_dir;

class target_walk_test : public testing::Test {
  protected:
    // Everything the walk queued, as path strings relative to the temporary directory.
    std::set<std::string> walk(const std::vector<std::string>& targets) {
        std::vector<boost::filesystem::path> paths(targets.begin(), targets.end());
        // A fresh queue per call, while errors is a fixture member so a test can fill it before
        // walking.
        work_queue work;
        walk_targets(paths, settings, work, errors);
        std::set<std::string> queued;
        while (!work.empty()) {
            // walk_targets has already returned, so the queue holds everything. wait_and_pop never
            // blocks while the queue is not empty.
            const work_item item = work.wait_and_pop();
            // The walk queues plain data items without payloads, so files are read only later by
            // the worker.
            EXPECT_EQ(item.kind, work_kind::data);
            EXPECT_FALSE(item.payload);
            std::string name = item.name;
            // Only the root prefix and its slash are cut, so "<root>/d//a.c" becomes "d//a.c".
            // Names outside the root stay whole.
            if (name.rfind(root.path() + "/", 0) == 0) name.erase(0, root.path().size() + 1);
            queued.insert(name);
        }
        return queued;
    }
    std::set<std::string> walk_root() { return walk({root.path()}); }

    void link(const std::string& target, const std::string& name) {
        // ASSERT in a void helper ends only this helper, not the test.
        ASSERT_EQ(::symlink(target.c_str(), root.file(name).c_str()), 0) << name;
    }

    temp_dir root;
    scan_settings settings;
    error_queue errors;
};

TEST_F(target_walk_test, exclusions_by_directory_and_pattern) {
    // "other/build" is a plain file, which the last row uses against a directory exclusion.
    for (const char* file : {"a.c", "sub/b.c", "build/x.c", "mybuild/y.c", "other/build",
                             ".hidden/h.c", ".gitignore", "z.zip"}) {
        root.write_file(file, "int x;\n");
    }
    struct row {
        const char* label;
        std::vector<std::string> dirs;
        std::vector<std::string> patterns;
        std::set<std::string> expected;
    };
    const std::set<std::string> all = {"a.c",         "sub/b.c",     "build/x.c",  "mybuild/y.c",
                                       "other/build", ".hidden/h.c", ".gitignore", "z.zip"};
    // A directory name matches as a substring, so "build" also drops "mybuild/y.c", and a trailing
    // slash changes nothing. Patterns see the slash-separated path, and a directory exclusion
    // never drops a plain file with that name.
    const std::vector<row> rows = {
        {"nothing excluded", {}, {}, all},
        {"directory name as substring",
         {"build"},
         {},
         {"a.c", "sub/b.c", "other/build", ".hidden/h.c", ".gitignore", "z.zip"}},
        {"directory with slash",
         {"build/"},
         {},
         {"a.c", "sub/b.c", "other/build", ".hidden/h.c", ".gitignore", "z.zip"}},
        {"pattern on extension",
         {},
         {"\\.zip$"},
         {"a.c", "sub/b.c", "build/x.c", "mybuild/y.c", "other/build", ".hidden/h.c",
          ".gitignore"}},
        {"pattern sees the directory slash",
         {},
         {"/\\.hidden/"},
         {"a.c", "sub/b.c", "build/x.c", "mybuild/y.c", "other/build", ".gitignore", "z.zip"}},
        {"hidden files and directories",
         {},
         {"/\\.[^/]+/?$"},
         {"a.c", "sub/b.c", "build/x.c", "mybuild/y.c", "other/build", "z.zip"}},
        {"plain file named like an excluded directory", {"other/build"}, {}, all},
    };
    for (const row& r : rows) {
        // The settings are shared by all rows, so the exclusions are rebuilt from empty on each
        // row.
        settings.excludes = exclude_list();
        for (const std::string& dir : r.dirs) settings.excludes.add_dir(dir);
        for (const std::string& pattern : r.patterns) settings.excludes.add_pattern(pattern);
        EXPECT_EQ(walk_root(), r.expected) << r.label;
    }
}

TEST_F(target_walk_test, targets_keep_their_path_text) {
    root.write_file("d/a.c", "x");
    root.write_file("d/s/b.c", "x");
    root.write_file("f.c", "x");
    const std::string d = root.file("d");
    // A trailing slash on a directory target is kept in the queued names. A missing file target is
    // still queued, to be reported later.
    EXPECT_EQ(walk({d + "/", root.file("f.c"), root.file("missing.c")}),
              (std::set<std::string>{"d/a.c", "d/s/b.c", "f.c", "missing.c"}));
    // Doubled slashes and a "." part survive as written into every name below the target.
    EXPECT_EQ(walk({d + "//"}), (std::set<std::string>{"d//a.c", "d//s/b.c"}));
    EXPECT_EQ(walk({root.file("d/.")}), (std::set<std::string>{"d/./a.c", "d/./s/b.c"}));
    // An excluded target, tested with its trailing slash, yields nothing.
    settings.excludes.add_pattern("(^|/)\\..+");
    EXPECT_EQ(walk({root.file("d/.")}), std::set<std::string>{});
}

TEST_F(target_walk_test, symbolic_links_with_and_without_following) {
    root.write_file("f.c", "x");
    root.write_file("sub/b.c", "x");
    link("f.c", "link_f");
    link("sub", "link_d");
    link("nowhere", "dangling");
    link("..", "sub/up");
    // A fifo is queued like any file; the walk does not test whether it is a regular file.
    ASSERT_EQ(::mkfifo(root.file("fifo").c_str(), 0600), 0);

    // Without following, links inside the tree are skipped: link_f, link_d, dangling and sub/up do
    // not appear.
    EXPECT_EQ(walk_root(), (std::set<std::string>{"f.c", "sub/b.c", "fifo"}));
    // Links given as targets are queued as they are; the worker reports them.
    EXPECT_EQ(walk({root.file("link_f"), root.file("link_d"), root.file("dangling")}),
              (std::set<std::string>{"link_f", "link_d", "dangling"}));

    settings.fingerprinting.follow_symlinks = true;
    // Links back to a directory on the current path are not entered again.
    EXPECT_EQ(walk_root(), (std::set<std::string>{"f.c", "sub/b.c", "fifo", "link_f", "dangling",
                                                  "link_d/b.c"}));
    // From inside, the way up is new once; only the second visit of sub is cut.
    EXPECT_EQ(walk({root.file("link_d")}),
              (std::set<std::string>{"link_d/b.c", "link_d/up/f.c", "link_d/up/link_f",
                                     "link_d/up/dangling", "link_d/up/fifo"}));
}

TEST_F(target_walk_test, a_link_to_itself_ends_the_walk_with_a_filesystem_error) {
    root.write_file("a.c", "x");
    // The link points at itself, so resolving it fails whether or not links are followed.
    link("self", "self");
    for (const bool follow : {false, true}) {
        settings.fingerprinting.follow_symlinks = follow;
        try {
            walk_root();
            ADD_FAILURE() << "no error, follow " << follow;
        } catch (const file_utils::filesystem_exception& error) {
            // The message must start with the prefix exactly as the exception spells it and must
            // name the link.
            EXPECT_EQ(std::string(error.what()).rfind("filesytem exception: ", 0), 0u)
                << error.what();
            EXPECT_NE(std::string(error.what()).find("self"), std::string::npos) << error.what();
        }
    }
}

TEST_F(target_walk_test, a_reported_error_abandons_directories_but_queues_file_targets) {
    root.write_file("d/a.c", "x");
    root.write_file("f.c", "x");
    // An error already waiting in the queue stops the walk from entering d, but the file target
    // f.c is still queued.
    errors.push(std::make_exception_ptr(std::runtime_error("worker failed")));
    EXPECT_EQ(walk({root.file("d"), root.file("f.c")}), std::set<std::string>{"f.c"});
}

TEST_F(target_walk_test, an_empty_directory_queues_nothing) {
    ASSERT_EQ(::mkdir(root.file("empty").c_str(), 0755), 0);
    EXPECT_EQ(walk({root.file("empty")}), std::set<std::string>{});
}

}  // namespace
}  // namespace korvex
