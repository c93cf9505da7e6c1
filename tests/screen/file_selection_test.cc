// The file selection dialog's listing (what it lists, in which order, and
// an unreadable directory) and the list picker's geometry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen/file_selection.hh"
#include "screen/list_picker.hh"
#include "screen/screen_output.hh"
#include "system/dir_scan.hh"
#include "system/files.hh"
#include "system/test_terminal.hh"

namespace fs = std::filesystem;

namespace {

// Each test works in its own new directory under /tmp, and listing() turns the C listing into a
// vector so one comparison covers names, count and order.
class ListingTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/file_listing_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Give the owner access again before the removal, which has to read "locked" to empty it.
        // The error_code overloads keep the tests that create no "locked" from throwing here.
        fs::permissions(dir / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }
    void touch(const std::string& name) { std::ofstream(dir / name) << "x\n"; }
    // The names are copied into strings before free_file_listing releases the listing. They are
    // collected whatever code the scan returned, because the unreadable cases still expect the
    // parent entry.
    std::vector<std::string> listing(const std::string& mask, int* result = nullptr) {
        FileListing l{};
        int r = build_file_listing((dir.string() + "/" + mask).c_str(), &l);
        if (result) *result = r;
        std::vector<std::string> out;
        for (int i = 0; i < l.count; ++i) out.push_back(l.items[i]);
        free_file_listing(&l);
        return out;
    }
};

TEST_F(ListingTest, DirectoriesFirstThenNamesWithoutRegardToCase) {
    for (const char* d : {"src", "9lives", "Build", ".git"}) fs::create_directory(dir / d);
    for (const char* f : {"b.c", "A.c", "_x.c", "main.h", ".hidden", "..two", "Zed.c"}) touch(f);
    // Every directory whatever the mask; the files the mask matches.
    EXPECT_EQ(listing("*.c"),
              (std::vector<std::string>{"/..", "/9lives", "/Build", "/src", "A.c", "b.c", "Zed.c", "_x.c"}));
    // A name beginning with two dots is not hidden; it sorts before "/".
    std::vector<std::string> all = listing("*.*");
    // The parent, three directories and six files; ".git" and ".hidden" are left out.
    EXPECT_EQ(all.size(), 10u);
    EXPECT_EQ(all.front(), "..two");
}

TEST_F(ListingTest, OnlyTheFirstFourteenCharactersSort) {
    // Equal over 14 characters: the scan's byte order stays.
    touch("abcdefghijklmnZ");
    touch("ABCDEFGHIJKLMNa");
    // Upper case comes first in byte order. The fifteenth characters would give the same order,
    // "a" before "z", so the zero below is what pins the limit of fourteen.
    EXPECT_EQ(listing("*"), (std::vector<std::string>{"/..", "ABCDEFGHIJKLMNa", "abcdefghijklmnZ"}));
    EXPECT_EQ(compare_listing_names("abcdefghijklmnZ", "ABCDEFGHIJKLMNa"), 0);
    // "/" is 0x2F and "0" is 0x30, so the leading slash is what puts directories ahead of digits
    // and letters.
    EXPECT_LT(compare_listing_names("/zz", "0"), 0);
    // "_" is 0x5F, above "Z" (0x5A) but below "z" (0x7A), so this order holds only when letters
    // are compared as upper case.
    EXPECT_LT(compare_listing_names("Zeta", "_a"), 0);
    EXPECT_LT(compare_listing_names("ab", "abc"), 0);
}

TEST_F(ListingTest, TheRootHasNoParentEntry) {
    FileListing l{};
    ASSERT_EQ(build_file_listing("/*.*", &l), SCAN_OK);
    // What the root holds differs between machines, so only the absence of the parent entry is
    // checked.
    for (int i = 0; i < l.count; ++i) EXPECT_STRNE(l.items[i], "/..");
    free_file_listing(&l);
}

// The listing of a directory the user may not read, built as an ordinary
// user (root reads every directory): the reason, and the parent alone.
TEST_F(ListingTest, AnUnreadableDirectoryGivesItsParentAlone) {
    fs::create_directory(dir / "locked");
    std::ofstream(dir / "locked" / "secret.txt") << "s\n";
    // mkdtemp grants access to the owner alone. Users who are neither owner nor group need these
    // bits to pass through to "locked".
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
    fs::permissions(dir / "locked", fs::perms::owner_all);
    // A process that gives up root with setuid cannot take it back, so a child does it and the
    // parent keeps the rights TearDown needs.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, since after setuid the process may no longer change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        int result = 0;
        std::vector<std::string> got = listing("locked/*.*", &result);
        if (result != SCAN_NO_DIRECTORY) _exit(11);
        if (file_last_error != EACCES) _exit(12);
        if (got != std::vector<std::string>{"/.."}) _exit(13);
        // The child reports through its exit code because a failed expectation in it would not
        // reach the parent. _exit also skips TearDown, which would remove the directory under the
        // parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no ordinary user, 11: read, 12: reason, 13: listing";
}

TEST_F(ListingTest, AMissingDirectoryIsReportedAsUnreadable) {
    int result = 0;
    EXPECT_EQ(listing("none/*.*", &result), std::vector<std::string>{"/.."});
    EXPECT_EQ(result, SCAN_NO_DIRECTORY);
    // The code and the listing are the same as for a forbidden directory; only file_last_error
    // tells the two apart.
    EXPECT_EQ(file_last_error, ENOENT);
}

TEST(PickerGeometry, FollowsTheScreenAndStaysInsideIt) {
    // The expected numbers follow the screen: box_width is width + 3, rows is the screen's rows
    // less 7 but at least 1, and left is (columns - box_width - 1) / 2. For 80 columns and width
    // 25 that is (80 - 28 - 1) / 2 = 25. On 20 columns the width shrinks to 17 so that the box
    // just fits.
    struct Case {
        int columns, rows, width;
        PickerGeometry want;  // width, rows, left, box_width, top, list_top
    } cases[] = {
        {80, 25, 50, {50, 18, 13, 53, 0, 3}},   // columns 13 to 65, rows 0 to 21
        {80, 25, 70, {70, 18, 3, 73, 0, 3}},
        {80, 25, 25, {25, 18, 25, 28, 0, 3}},
        {80, 50, 70, {70, 43, 3, 73, 0, 3}},
        {40, 12, 25, {25, 5, 5, 28, 0, 3}},
        {20, 6, 25, {17, 1, 0, 20, 0, 3}},
        {300, 100, 70, {70, 93, 113, 73, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " W " + std::to_string(c.width));
        TestTerminal* term = test_terminal_open(c.columns, c.rows, true);
        // picker_geometry is given only the width, so the metrics must be computed anew after each
        // terminal is opened.
        compute_screen_metrics();
        PickerGeometry g = picker_geometry(c.width);
        EXPECT_EQ(g.width, c.want.width);
        EXPECT_EQ(g.rows, c.want.rows);
        EXPECT_EQ(g.left, c.want.left);
        EXPECT_EQ(g.box_width, c.want.box_width);
        EXPECT_EQ(g.top, c.want.top);
        EXPECT_EQ(g.list_top, c.want.list_top);
        EXPECT_LE(g.left + g.box_width, c.columns);
        test_terminal_close(term);
    }
    // The metrics outlive the terminal, so compute them once more at 80 x 25 rather than leave 300
    // x 100 to later tests.
    TestTerminal* term = test_terminal_open(80, 25, true);
    compute_screen_metrics();
    test_terminal_close(term);
}

}  // namespace
