/*
 * Checks wild card matching, sorted directory scans and the expansion of an argument into a list
 * of names. Matching is tried on plain strings, while scans and expansions run on a small tree of
 * files, directories and a link that the fixture builds anew for each test. Two helpers keep the
 * order of calls: a scan goes from first to next until the result is no longer SCAN_OK and is then
 * closed, and an expansion has its names copied before the list is freed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "system/dir_scan.hh"

namespace {

// Masks match the whole name, and case counts. A final .* also accepts a name without a dot, so
// "notes.*" takes "notes" but not "notes2", and "*.*" takes "readme". A leading dot is nothing
// special: "*" matches ".hidden".
TEST(WildMatch, Table) {
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.*", "readme", true},        {"*.*", "main.c", true},
        {"*.*", "a.b.c", true},         {"*.*", ".profile", true},
        {"*", "readme", true},          {"*", "main.c", true},
        {"*", ".hidden", true},         {"*.c", "main.c", true},
        {"*.c", "main.cc", false},      {"*.c", "main", false},
        {"*.c", "a.b.c", true},         {"*.c", ".c", true},
        {"*.C", "main.c", false},       {"MAIN.c", "main.c", false},
        {"?", "a", true},               {"?", "", false},
        {"?", "ab", false},             {"???.txt", "abc.txt", true},
        {"???.txt", "ab.txt", false},   {"a?c", "a.c", true},
        {"notes.*", "notes", true},     {"notes.*", "notes.txt", true},
        {"notes.*", "notes2", false},   {"*.", "name.", true},
        {"a*b*c", "aXbYbZc", true},     {"a*b*c", "aXbYbZ", false},
        {"*x*", "abc", false},          {"**", "", true},
        {"", "", true},                 {"", "a", false},
        {"main.c", "main.c", true},     {"*\xe9*", "caf\xe9.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wild_match(c.mask, c.name), c.matches) << c.mask << " vs " << c.name;
}

TEST(WildMatch, DirectoryPartAndWildCards) {
    // The length includes the last slash: "src/" is 4 characters and "/a/b/" is 5. A name without
    // a slash gives 0.
    EXPECT_EQ(directory_part_length("src/main.c"), 4);
    EXPECT_EQ(directory_part_length("/a/b/*.c"), 5);
    EXPECT_EQ(directory_part_length("*.c"), 0);
    EXPECT_TRUE(has_wild_cards("a?"));
    EXPECT_TRUE(has_wild_cards("*"));
    EXPECT_FALSE(has_wild_cards("plain.txt"));
}

class DirScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-scan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The names tell byte order from alphabetical order: '.' is 0x2E, 'B' 0x42, '_' 0x5F and
        // 'a' 0x61.
        for (const char* name : {"b.c", "a.c", "B.c", "readme", ".hidden.c", "z.txt", "_u.c"})
            touch(name);
        ASSERT_EQ(mkdir((root + "/sub.c").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/dir").c_str(), 0700), 0);
        // The target is relative to the link's own directory. The link must be followed to be
        // reported as a directory.
        ASSERT_EQ(symlink("dir", (root + "/link.c").c_str()), 0);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void touch(const char* name) {
        // A failed ASSERT returns from this helper only, so the caller carries on with the next
        // name.
        int fd = open((root + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // All entries of a scan as "name" or "name/" (directories).
    std::vector<std::string> scan_all(const std::string& pattern, int flags = 0) {
        std::vector<std::string> names;
        DirScan scan{};
        DirEntry entry;
        int result = dir_find_first(&scan, pattern.c_str(), flags, &entry);
        while (result == SCAN_OK) {
            // The name is copied into a string because the same entry is filled again by the next
            // call.
            names.push_back(std::string(entry.name) + (entry.is_directory ? "/" : ""));
            // Hidden means a leading dot and nothing else, so "." and ".." count as hidden too.
            EXPECT_EQ(entry.hidden, entry.name[0] == '.');
            result = dir_find_next(&scan, &entry);
        }
        EXPECT_EQ(result, SCAN_NO_MORE);
        // A scan is closed after its end as well; further down it is also closed after a first
        // call that found nothing.
        dir_scan_close(&scan);
        return names;
    }
    std::vector<std::string> expand(const std::string& argument) {
        NameList list{};
        EXPECT_EQ(expand_argument(argument.c_str(), &list), SCAN_OK);
        // Copied first, since name_list_free ends the life of the list.
        std::vector<std::string> names(list.names, list.names + list.count);
        name_list_free(&list);
        return names;
    }
    std::string root;
};

TEST_F(DirScanTest, ScanIsSortedInByteOrderWithKinds) {
    std::vector<std::string> expected = {".hidden.c", "B.c", "_u.c", "a.c", "b.c", "link.c/", "sub.c/"};
    EXPECT_EQ(scan_all(root + "/*.c"), expected);
    std::vector<std::string> every = {"./",  "../",     ".hidden.c", "B.c",    "_u.c",  "a.c",
                                      "b.c", "dir/",    "link.c/",   "readme", "sub.c/", "z.txt"};
    EXPECT_EQ(scan_all(root + "/*.*"), every);
    EXPECT_EQ(scan_all(root + "/*"), every);
}

TEST_F(DirScanTest, AllDirectoriesFlagListsDirectoriesWhateverTheMask) {
    // Only z.txt fits the mask; the directories, including the link to one, are there because of
    // the flag.
    std::vector<std::string> expected = {"./", "../", "dir/", "link.c/", "sub.c/", "z.txt"};
    EXPECT_EQ(scan_all(root + "/*.txt", SCAN_ALL_DIRECTORIES), expected);
}

TEST_F(DirScanTest, NoMatchMissingDirectoryAndRoot) {
    DirScan scan{};
    DirEntry entry;
    // A directory without a match and a directory that does not exist give different results,
    // already from the first call.
    EXPECT_EQ(dir_find_first(&scan, (root + "/*.none").c_str(), 0, &entry), SCAN_NO_MORE);
    dir_scan_close(&scan);
    EXPECT_EQ(dir_find_first(&scan, (root + "/missing/*").c_str(), 0, &entry), SCAN_NO_DIRECTORY);
    dir_scan_close(&scan);
    // The root has no parent entry.
    std::vector<std::string> top = scan_all("/*");
    EXPECT_EQ(std::find(top.begin(), top.end(), "../"), top.end());
    // The fixture's own tree lies in /tmp, so this entry must exist and shows that the root was
    // really listed.
    EXPECT_NE(std::find(top.begin(), top.end(), "tmp/"), top.end());
}

TEST_F(DirScanTest, ScanWithoutDirectoryPartUsesTheCurrentDirectory) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    // Both results are collected before the old directory is restored and compared only
    // afterwards, so a mismatch cannot leave the process in the temporary directory.
    std::vector<std::string> names = scan_all("?.c");
    std::vector<std::string> expanded = expand("*.c");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"B.c", "a.c", "b.c"}));
    EXPECT_EQ(expanded, (std::vector<std::string>{".hidden.c", "B.c", "_u.c", "a.c", "b.c"}));
}

TEST_F(DirScanTest, ExpansionKeepsTheDirectoryPartAndSkipsDirectories) {
    std::string d = root + "/";
    // The directory part is put back in front of each name. The directories sub.c and link.c fit
    // the mask too but are left out.
    EXPECT_EQ(expand(d + "*.c"),
              (std::vector<std::string>{d + ".hidden.c", d + "B.c", d + "_u.c", d + "a.c", d + "b.c"}));
    // Only directories matched: nothing, silently.
    EXPECT_TRUE(expand(d + "s*").empty());
    // No match, or an unreadable directory: the argument itself, once.
    EXPECT_EQ(expand(d + "*.none"), (std::vector<std::string>{d + "*.none"}));
    EXPECT_EQ(expand(d + "missing/*.c"), (std::vector<std::string>{d + "missing/*.c"}));
    // No wild card: as it is, even a directory or a missing name.
    EXPECT_EQ(expand(d + "dir"), (std::vector<std::string>{d + "dir"}));
    EXPECT_EQ(expand("new file.txt"), (std::vector<std::string>{"new file.txt"}));
}

TEST_F(DirScanTest, ExpansionAppendsToTheList) {
    NameList list{};
    ASSERT_EQ(expand_argument("first", &list), SCAN_OK);
    ASSERT_EQ(expand_argument((root + "/?.c").c_str(), &list), SCAN_OK);
    // "first" plus B.c, a.c and b.c makes 4. "first" stays at index 0 although '/' sorts before
    // 'f', so earlier entries are not sorted in again.
    ASSERT_EQ(list.count, 4);
    EXPECT_STREQ(list.names[0], "first");
    EXPECT_EQ(std::string(list.names[3]), root + "/b.c");
    name_list_free(&list);
    EXPECT_EQ(list.count, 0);
}

TEST_F(DirScanTest, ManyEntriesStaySorted) {
    // Created from n999 down to n0, so the order of creation is the reverse of what a sorted scan
    // has to give.
    for (int i = 999; i >= 0; --i) {
        char name[16];
        snprintf(name, sizeof name, "n%d", i);
        touch(name);
    }
    std::vector<std::string> names = scan_all(root + "/n*");
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "n0");
    EXPECT_EQ(names[1], "n1");
    // Byte order, not number order: n10 follows n1, and n2 comes only after n199.
    EXPECT_EQ(names[2], "n10");
}

}  // namespace
