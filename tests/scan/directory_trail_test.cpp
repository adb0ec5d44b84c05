// Entry types from the directory listing must be the ones a status query by path would give.
#include "scan/directory_trail.h"

#include "support/run_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/filesystem/operations.hpp>

namespace korvex {
namespace {

namespace fs = boost::filesystem;
using test::temp_dir;

// Level 0 is the root directory. The type taken from its listing must equal symlink_status, which
// does not follow links: links to a file or directory, a dangling link and a self-loop all report
// a symlink, and the FIFO reports a FIFO.
TEST(directory_trail_test, listed_types_match_the_status_of_each_entry) {
    temp_dir root;
    root.write_file("file.c", "x");
    root.write_file("sub/inner.c", "x");
    ASSERT_EQ(::symlink("file.c", root.file("to_file").c_str()), 0);
    ASSERT_EQ(::symlink("sub", root.file("to_dir").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", root.file("dangling").c_str()), 0);
    // The link "self" points at its own name, so following it would loop.
    ASSERT_EQ(::symlink("self", root.file("self").c_str()), 0);
    ASSERT_EQ(::mkfifo(root.file("fifo").c_str(), 0600), 0);

    directory_trail trail(root.path());
    for (const char* name : {"file.c", "sub", "to_file", "to_dir", "dangling", "self", "fifo"}) {
        const auto status = trail.own_status(0, name);
        ASSERT_TRUE(status) << name;
        EXPECT_EQ(status->type(), fs::symlink_status(root.file(name)).type()) << name;
    }
    // A name absent from the listing gives an empty result rather than an error.
    EXPECT_FALSE(trail.own_status(0, "missing"));
}

// The listing is read once, when the trail is built. A file created afterwards is not in it, so
// own_status gives an empty result and the caller has to query by path.
TEST(directory_trail_test, a_name_made_after_the_listing_is_left_to_the_query_by_path) {
    temp_dir root;
    root.write_file("first.c", "x");
    directory_trail trail(root.path());
    ASSERT_TRUE(trail.own_status(0, "first.c"));
    root.write_file("later.c", "x");
    EXPECT_FALSE(trail.own_status(0, "later.c"));
}

TEST(directory_trail_test, levels_follow_the_walk_down_and_back_up) {
    temp_dir root;
    root.write_file("a/b/deep.c", "x");
    root.write_file("c/other.c", "x");
    // The root is given with a trailing slash, and path(0) must return it unchanged.
    directory_trail trail(root.path() + "/");
    // Each enter adds one level, so a is level 1 and a/b is level 2.
    trail.enter(root.path() + "/a");
    trail.enter(root.path() + "/a/b");
    EXPECT_EQ(trail.own_status(2, "deep.c")->type(), fs::regular_file);
    // A name is looked up only in the listing of the level asked for.
    EXPECT_FALSE(trail.own_status(1, "deep.c"));

    // leave_below(0) drops every level above the root, so the next enter makes c level 1.
    trail.leave_below(0);
    trail.enter(root.path() + "/c");
    EXPECT_EQ(trail.path(1), root.path() + "/c");
    EXPECT_EQ(trail.own_status(1, "other.c")->type(), fs::regular_file);
    EXPECT_EQ(trail.path(0), root.path() + "/");
}

}  // namespace
}  // namespace korvex
