// The exclusion test of one path: directories are tested with a trailing slash.
#include "scan/exclude_list.h"

#include "support/run_process.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

// Names given to add_dir match as text anywhere in the path, but only when it ends in a slash, and
// a slash is added only for an existing directory. So old.git and mybuild match, while the file
// .gitignore, the file build and the absent missing/.git do not. Patterns are regular expressions
// tried against the same text.
TEST(exclude_list, directories_and_patterns_match_anywhere_in_the_tested_text) {
    test::temp_dir root;
    for (const char* file : {"src/.git/config", "src/old.git/x", "src/a/build/y", "src/a/mybuild/z",
                             "src/.gitignore", "src/build", "src/lib.zip", "src/zip.c"}) {
        // src/build is created as a regular file, not a directory, so it gets no trailing slash.
        root.write_file(file, "x");
    }
    exclude_list by_dir;
    by_dir.add_dir(".git");
    by_dir.add_dir("build/");
    exclude_list by_pattern;
    by_pattern.add_pattern("\\.zip$");
    by_pattern.add_pattern("\\.git/");
    struct row {
        const char* path;
        bool by_dir;
        bool by_pattern;
    };
    const std::vector<row> rows = {
        {"src/.git", true, true},           {"src/.git/config", true, true},
        {"src/old.git", true, true},        {"src/a/build", true, false},
        {"src/a/mybuild", true, false},     {"src/.gitignore", false, false},
        {"src/build", false, false},        {"src/lib.zip", false, true},
        {"src/zip.c", false, false},        {"src/missing.zip", false, true},
        {"src/missing/.git", false, false},
    };
    for (const row& r : rows) {
        const std::string path = root.file(r.path);
        EXPECT_EQ(by_dir.is_excluded(path), r.by_dir) << r.path;
        EXPECT_EQ(by_pattern.is_excluded(path), r.by_pattern) << r.path;
    }
    // An empty list excludes nothing, not even a .git directory.
    EXPECT_FALSE(exclude_list().is_excluded(root.file("src/.git")));
}

}  // namespace
}  // namespace korvex
