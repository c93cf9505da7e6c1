/*
 * Checks where a changed window's text is saved in an emergency, under which name, with which
 * bytes and file mode. Each test names the fixture's window inside a fresh temporary directory,
 * calls the writer and compares the path it reports and the file's content with what it expects.
 * The places are tried in order: beside the file, the settings directory, $HOME, $TMPDIR. The
 * tests share process-wide state (current_window, file_faults, environment variables), so each
 * change to it is undone before the next test.
 */
#include "core/emergency.hh"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/settings.hh"
#include "core/windows.hh"
#include "system/files.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" as it is on disk. A file that cannot be opened reads as an empty
// string, so a missing copy fails the comparison with "ab\n".
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A changed window of two lines "ab" and "" (the empty last line), named
// into a temporary directory.
class EmergencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/emergency_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Set before settings_file_name() runs, so that the settings directory is "ini" inside the
        // temporary directory, where the tests look for copies.
        setenv("QUORVANE_INI", (dir / "ini").c_str(), 1);
        ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
        ASSERT_EQ(vm_open(nullptr, nullptr, 0, 3), VM_OPEN_OK);
        w = new_edit_buffer();
        VmHandle a = line_alloc(0, 4);
        VmHandle b = line_alloc(0, 0);
        LineRecord* line = line_lock(a);
        // No terminating zero is written: the length set next tells where the text ends.
        memcpy(line_text(line), "ab", 2);
        line->length = 2;
        ASSERT_TRUE(line_insert_after(a, b));
        w->first_line = w->cur_line = a;
        w->last_line = b;
        w->line_count = 2;
        w->change_state = CHANGED;
        w->file_id = 2;
        current_window = w;
    }
    // The window goes before the heap that holds its lines, and the directory last, with all
    // copies in it.
    void TearDown() override {
        free_edit_buffer(w);
        current_window = nullptr;
        vm_close();
        unsetenv("QUORVANE_INI");
        fs::remove_all(dir);
    }
    fs::path dir;
    EditBuffer* w = nullptr;
};

TEST_F(EmergencyTest, CopyGoesToTheIniDirectoryWhenTheFilesDirectoryIsGone) {
    // "gone" is never created, so no file can be made beside a.txt.
    snprintf(w->file_name, sizeof w->file_name, "%s/gone/a.txt", dir.c_str());
    char written[FILE_NAME_SIZE + 64];
    ASSERT_TRUE(write_emergency_copy(w, written, sizeof written));
    EXPECT_EQ(fs::path(written), dir / "ini" / "a.txt.save");
    // Line ends stand between lines: "ab" gets one, the empty last line adds nothing.
    EXPECT_EQ(read_all(written), "ab\n");
    struct stat st {};
    ASSERT_EQ(stat(written, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file's own disk is full, or the copy's close fails (its writes may be
// lost): the copy beside the file is removed and the INI directory takes
// the whole copy.
TEST_F(EmergencyTest, CopyGoesToTheIniDirectoryWhenTheCopyBesideTheFileFails) {
    snprintf(w->file_name, sizeof w->file_name, "%s/a.txt", dir.c_str());
    for (int FileFaults::*countdown : {&FileFaults::write_countdown, &FileFaults::close_countdown}) {
        SCOPED_TRACE(countdown == &FileFaults::write_countdown ? "disk full" : "close fails");
        file_faults = FileFaults{};
        file_faults.*countdown = 0;  // the first one: the copy beside the file
        file_faults.error = ENOSPC;
        char written[FILE_NAME_SIZE + 64];
        bool ok = write_emergency_copy(w, written, sizeof written);
        // Disarmed before the checks, because a failing ASSERT leaves the test at once and would
        // carry the fault into later ones.
        file_faults = FileFaults{};
        ASSERT_TRUE(ok);
        EXPECT_EQ(fs::path(written), dir / "ini" / "a.txt.save");
        EXPECT_EQ(read_all(written), "ab\n");
        EXPECT_FALSE(fs::exists(dir / "a.txt.save"));
        // Frees the name for the second round, which expects a.txt.save again and not a numbered
        // one.
        fs::remove(written);
    }
}

TEST_F(EmergencyTest, SisterWindowsWriteOneCopyAndUnchangedFilesNone) {
    snprintf(w->file_name, sizeof w->file_name, "%s/a.txt", dir.c_str());
    EditBuffer* sister = new_edit_buffer();
    *sister = *w;
    // The assignment also copied w's links, so the sister's rings must be set anew.
    sister->next_window = sister->prev_window = sister;
    sister->next_screen = sister->prev_screen = w;
    w->next_screen = w->prev_screen = sister;
    EditBuffer* other = new_edit_buffer();
    snprintf(other->file_name, sizeof other->file_name, "%s/b.txt", dir.c_str());
    other->file_id = 3;
    other->change_state = UNCHANGED;
    other->first_line = w->first_line;
    // Ring of screens: w, sister, other.
    sister->next_screen = other;
    other->prev_screen = sister;
    other->next_screen = w;
    w->prev_screen = other;
    // Three windows, one copy: w and its sister share file_id 2, and the third is UNCHANGED.
    EXPECT_EQ(write_emergency_copies(w), 1);
    EXPECT_TRUE(fs::exists(dir / "a.txt.save"));
    EXPECT_FALSE(fs::exists(dir / "a.txt.save.1"));
    EXPECT_FALSE(fs::exists(dir / "b.txt.save"));
    free_edit_buffer(sister);
    free_edit_buffer(other);
}

TEST_F(EmergencyTest, BinaryWindowGetsNoLineEndsAndCrLfFilesKeepTheirs) {
    snprintf(w->file_name, sizeof w->file_name, "%s/c.bin", dir.c_str());
    w->file_format = FORMAT_BINARY;  // records, whatever the window's mode
    char written[FILE_NAME_SIZE + 64];
    ASSERT_TRUE(write_emergency_copy(w, written, sizeof written));
    EXPECT_EQ(read_all(written), "ab");
    w->window_flags |= BINARY;  // a binary view of text lines keeps their ends
    w->file_format = FORMAT_CRLF;
    ASSERT_TRUE(write_emergency_copy(w, written, sizeof written));
    // The first copy still holds c.bin.save, so the second takes the next number.
    EXPECT_EQ(fs::path(written).filename(), "c.bin.save.1");
    EXPECT_EQ(read_all(written), "ab\r\n");
}

// Every name beside the file taken (others may write there): the settings
// directory, then $HOME, then $TMPDIR take the copy, each made exclusively.
TEST_F(EmergencyTest, TakenNamesSendTheCopyToTheNextPlace) {
    snprintf(w->file_name, sizeof w->file_name, "%s/a.txt", dir.c_str());
    std::ofstream(dir / "a.txt.save") << "someone's";
    // With a.txt.save this takes 1000 names, up to a.txt.save.999.
    for (int n = 1; n < 1000; ++n) std::ofstream(dir / ("a.txt.save." + std::to_string(n))) << "x";
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "tmp");
    const char* old_home = getenv("HOME");
    // Copied because setenv may invalidate what getenv returned; the old pointer then only tells
    // unset from empty.
    std::string home = old_home ? old_home : "";
    const char* old_tmp = getenv("TMPDIR");
    std::string tmp = old_tmp ? old_tmp : "";
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);

    char written[FILE_NAME_SIZE + 4300];
    ASSERT_TRUE(write_emergency_copy(w, written, sizeof written));
    EXPECT_EQ(fs::path(written), dir / "ini" / "a.txt.save");
    EXPECT_EQ(read_all(written), "ab\n");
    EXPECT_EQ(read_all(dir / "a.txt.save"), "someone's");

    // The settings directory cannot be made (a file holds its name's parent).
    fs::remove_all(dir / "ini");
    // A plain file named "ini" keeps a directory of that name from being made.
    std::ofstream(dir / "ini") << "in the way";
    ASSERT_TRUE(write_emergency_copy(w, written, sizeof written));
    EXPECT_EQ(fs::path(written), dir / "home" / "a.txt.save");
    EXPECT_EQ(read_all(written), "ab\n");

    // No home: the temporary directory, mode 0600.
    unsetenv("HOME");
    ASSERT_TRUE(write_emergency_copy(w, written, sizeof written));
    EXPECT_EQ(fs::path(written), dir / "tmp" / "a.txt.save");
    struct stat st {};
    ASSERT_EQ(stat(written, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (old_home) setenv("HOME", home.c_str(), 1);
    else unsetenv("HOME");
    if (old_tmp) setenv("TMPDIR", tmp.c_str(), 1);
    else unsetenv("TMPDIR");
}

}  // namespace
