#include "text/file_save.hh"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/settings.hh"
#include "file_fixture.hh"
#include "system/files.hh"
#include "system/services.hh"

namespace fs = std::filesystem;

namespace {

// Adds editing and a load-and-save round trip to the file fixture.
class SaveTest : public FileTest {
protected:
    // Replaces the text of the window's n-th line (1-based) in place.
    static void set_line(EditBuffer* w, int n, const std::string& text) {
        VmHandle h = w->first_line;
        // Counts from 1 and does not stop at the end of the list, so n must lie between 1 and the
        // window's line count.
        for (int i = 1; i < n; ++i) h = line_lock(h)->next;
        VmHandle fresh = line_alloc(h, static_cast<uint16_t>(text.size() + 10));
        // A failing ASSERT leaves just this helper; the calling test goes on with the old text.
        ASSERT_NE(fresh, 0u);
        // The replacement has a new handle. The window keeps handles of its own to the first, last
        // and current line, and each that named the old line must be moved, or the save would
        // start from or stop at a line that is gone.
        if (h == w->first_line) w->first_line = fresh;
        if (h == w->last_line) w->last_line = fresh;
        if (h == w->cur_line) w->cur_line = fresh;
        LineRecord* line = line_lock(fresh);
        line->length = static_cast<uint16_t>(text.size());
        memcpy(line_text(line), text.data(), text.size());
        w->change_state = CHANGED;
    }
    // Loads, marks changed and saves; the saved bytes.
    std::string round_trip(const std::string& name, const std::string& bytes, uint16_t bits = 0) {
        write(name, bytes);
        EditBuffer* w = open_window(name, bits);
        // ASSERT cannot be used in a function that returns a value, so a failed step comes back as
        // a text that differs from the expected bytes and names the step.
        if (!w) return "<not loaded>";
        w->change_state = CHANGED;
        if (save_file(w) != SAVE_DONE) return "<not saved>";
        EXPECT_EQ(w->change_state, UNCHANGED);
        return read(name);
    }
};

}  // namespace

TEST_F(SaveTest, UnchangedContentComesBackByteForByte) {
    settings.expand_tabs = 0;
    const std::vector<std::string> files_to_try = {
        "a\r\nb\r\n", "a\nb\n", "", "\n", "\r\n\r\n", "x\ry\n",
        "tab\there\n", std::string(16100, 'w') + "\r\nend\r\n", std::string("n\x01" "l\x1a\n", 5),
    };
    for (const std::string& bytes : files_to_try) {
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
        EXPECT_EQ(round_trip("r.txt", bytes), bytes);
    }
}

TEST_F(SaveTest, AFileWithoutAFinalLineEndGainsOne) {
    settings.expand_tabs = 0;
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a\nb\n"}, {"a\r\nb", "a\r\nb\r\n"}, {"abc\r", "abc\n"},
    };
    for (const auto& [bytes, saved] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(round_trip("r.txt", bytes), saved);
    }
}

TEST_F(SaveTest, LineEndsFollowTheFileAndANewFileGetsLf) {
    write("dos.txt", "a\r\nb\r\n");
    EditBuffer* w = open_window("dos.txt");
    ASSERT_NE(w, nullptr);
    set_line(w, 2, "changed");
    set_line(w, 3, "typed at the end");  // the extra last line got text
    ASSERT_EQ(save_file(w), SAVE_DONE);
    EXPECT_EQ(read("dos.txt"), "a\r\nchanged\r\ntyped at the end\r\n");  // a text file ends with a line end

    EditBuffer* n = open_window("new.txt");
    ASSERT_NE(n, nullptr);
    set_line(n, 1, "hello");
    VmHandle extra = line_alloc(0, 0);
    ASSERT_TRUE(line_insert_after(n->first_line, extra));
    n->last_line = extra;
    n->line_count = 2;
    ASSERT_EQ(save_file(n), SAVE_DONE);
    EXPECT_EQ(read("new.txt"), "hello\n");
    EXPECT_EQ(names_in_files(), (std::vector<std::string>{"dos.txt", "new.txt"}));  // no backup, no leftovers
}

// At width 4 ten leading spaces become two TABs and two spaces, and the double space between x and
// y is kept. With both settings on, a line of blanks ends up empty and five spaces before a become
// a TAB and a space.
TEST_F(SaveTest, StripAndCompressChangeOnlyWhatTheySay) {
    struct Case {
        uint8_t strip, compress;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {1, 0, "abc   \n      \nx\n", "abc\n\nx\n"},
        {0, 1, "          x  y\n      \n", "\t\t  x  y\n\t  \n"},
        {1, 1, "      \n     a   \n", "\n\t a\n"},
        {0, 0, "  \t  \n", "  \t  \n"},
    };
    // Keeps the TAB of the last case in the line; expanded on loading, it would be written as
    // spaces.
    settings.expand_tabs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        settings.strip_trailing = c.strip;
        settings.compress_tabs = c.compress;
        write("s.c", c.in);
        EditBuffer* w = open_window("s.c");
        ASSERT_NE(w, nullptr);
        w->change_state = CHANGED;
        ASSERT_EQ(save_file(w), SAVE_DONE);
        EXPECT_EQ(read("s.c"), c.out);
    }
    // Stripping also shortens the lines in memory.
    settings.strip_trailing = 1;
    settings.compress_tabs = 0;
    write("m.txt", "abc   \n");
    EditBuffer* w = open_window("m.txt");
    ASSERT_NE(w, nullptr);
    // The window was not marked as changed, and save_file still goes through and strips.
    ASSERT_EQ(save_file(w), SAVE_DONE);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"abc", ""}));
}

TEST_F(SaveTest, CompressAndTrimHelpers) {
    char out[32];
    auto compress = [&](const std::string& s, int width) {
        // The returned count gives the length of the result, so the helper does not rely on a
        // terminator in out.
        return std::string(out, compress_leading_spaces(out, s.data(), s.size(), width));
    };
    EXPECT_EQ(compress("          x", 4), "\t\t  x");
    EXPECT_EQ(compress("      ", 4), "\t  ");
    EXPECT_EQ(compress("a    b", 4), "a    b");
    EXPECT_EQ(compress("    x", 0), "    x");  // no tab stops: unchanged
}

// The records are written one after another with no line ends between them, so 80 + 80 + 40 bytes
// give the 200 back. Stripping and compressing are switched on to show that they leave binary
// windows alone; one byte dropped would shift all that follow.
TEST_F(SaveTest, BinaryWindowsAreTheirRecordsJoined) {
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i % 3 == 0 ? '\n' : i % 3 == 1 ? '\r' : ' ');
    settings.strip_trailing = 1;
    settings.compress_tabs = 1;
    EXPECT_EQ(round_trip("b.dat", bytes, BINARY), bytes);
}

// The backup name replaces the extension of the last component or adds one; the dot in "/src.d"
// belongs to the directory and does not count. After two saves the backup holds version 1, the
// content just before the latest save.
TEST_F(SaveTest, BackupsHoldThePreviousVersion) {
    settings.make_backup = 1;
    EditBuffer plain{};
    snprintf(plain.file_name, sizeof plain.file_name, "/src/MAIN.C");
    EXPECT_STREQ(backup_name(&plain), "/src/MAIN.bak");
    EditBuffer dotted{};
    snprintf(dotted.file_name, sizeof dotted.file_name, "/src.d/MAKEFILE");
    EXPECT_STREQ(backup_name(&dotted), "/src.d/MAKEFILE.bak");

    write("main.c", "version 0\n");
    EditBuffer* w = open_window("main.c");
    ASSERT_NE(w, nullptr);
    set_line(w, 1, "version 1");
    ASSERT_EQ(save_file(w), SAVE_DONE);
    set_line(w, 1, "version 2");
    ASSERT_EQ(save_file(w), SAVE_DONE);
    EXPECT_EQ(read("main.c"), "version 2\n");
    EXPECT_EQ(read("main.bak"), "version 1\n");

    EditBuffer* n = open_window("fresh.c");  // nothing to back up
    ASSERT_NE(n, nullptr);
    set_line(n, 1, "x");
    ASSERT_EQ(save_file(n), SAVE_DONE);
    EXPECT_FALSE(fs::exists(files / "fresh.bak"));

    // A file named like its own backup is simply saved.
    write("notes.bak", "old\n");
    EditBuffer* b = open_window("notes.bak");
    ASSERT_NE(b, nullptr);
    set_line(b, 1, "new");
    ASSERT_EQ(save_file(b), SAVE_DONE);
    EXPECT_EQ(read("notes.bak"), "new\n");
    // The full listing also shows that no temporary file is left in the directory.
    EXPECT_EQ(names_in_files(), (std::vector<std::string>{"fresh.c", "main.bak", "main.c", "notes.bak"}));
}

TEST_F(SaveTest, PermissionsSurviveAndLinksAreWrittenThrough) {
    write("p.sh", "echo\n");
    fs::permissions(files / "p.sh", fs::perms(0751));
    EXPECT_EQ(round_trip("p.sh", "echo\n"), "echo\n");
    EXPECT_EQ(fs::status(files / "p.sh").permissions(), fs::perms(0751));

    settings.make_backup = 1;
    fs::create_directory(files / "real");
    write("real/target.txt", "old\n");
    fs::create_symlink("real/target.txt", files / "link.txt");
    EditBuffer* w = open_window("link.txt");
    ASSERT_NE(w, nullptr);
    set_line(w, 1, "new");
    ASSERT_EQ(save_file(w), SAVE_DONE);
    EXPECT_TRUE(fs::is_symlink(files / "link.txt"));
    EXPECT_EQ(read("real/target.txt"), "new\n");
    EXPECT_EQ(read("real/target.bak"), "old\n");  // beside the file it backs up

    // A link to a file still to be made (through a second link) makes it.
    fs::create_symlink("real/later.txt", files / "hop.txt");
    fs::create_symlink("hop.txt", files / "dangling.txt");
    EditBuffer* d = open_window("dangling.txt");
    ASSERT_NE(d, nullptr);
    set_line(d, 1, "made");
    ASSERT_EQ(save_file(d), SAVE_DONE);
    EXPECT_TRUE(fs::is_symlink(files / "dangling.txt"));
    EXPECT_TRUE(fs::is_symlink(files / "hop.txt"));
    EXPECT_EQ(read("real/later.txt"), "made\n");

    // A loop of links is reported and replaced by nothing.
    fs::create_symlink("loop.b", files / "loop.a");
    fs::create_symlink("loop.a", files / "loop.b");
    EditBuffer* l = open_window("dangling.txt");
    ASSERT_NE(l, nullptr);
    snprintf(l->file_name, sizeof l->file_name, "%s", path("loop.a").c_str());
    l->change_state = CHANGED;
    EXPECT_EQ(save_file(l), SAVE_FAILED);
    EXPECT_EQ(message().find("Not saved ("), 0u);
    EXPECT_TRUE(fs::is_symlink(files / "loop.a"));
    EXPECT_EQ(l->change_state, CHANGED);
}

TEST_F(SaveTest, AFailedSaveKeepsTheOldFileAndTheChange) {
    struct Case {
        const char* name;
        int FileFaults::*countdown;
        int countdown_value;
        int error;
    };
    const std::vector<Case> cases = {
        {"disk full", &FileFaults::write_countdown, 0, ENOSPC},
        {"I/O error", &FileFaults::write_countdown, 0, EIO},
        {"sync fails", &FileFaults::write_countdown, 1, EIO},
        {"read-only file system", &FileFaults::open_countdown, 0, EROFS},
        {"close fails", &FileFaults::close_countdown, 0, EIO},  // the writes may be lost
    };
    for (uint8_t backup : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (backup ? " with backup" : ""));
            settings.make_backup = backup;
            fs::remove(files / "keep.bak");
            write("keep.txt", "old content\n");
            EditBuffer* w = open_window("keep.txt");
            ASSERT_NE(w, nullptr);
            set_line(w, 1, "new content");
            int before = beeps();
            file_faults = FileFaults{};
            file_faults.*c.countdown = c.countdown_value;
            file_faults.error = c.error;
            EXPECT_EQ(save_file(w), SAVE_FAILED);
            file_faults = FileFaults{};
            EXPECT_EQ(critical_error_flag, 0);
            EXPECT_EQ(w->change_state, CHANGED);
            EXPECT_EQ(read("keep.txt"), "old content\n");
            EXPECT_EQ(names_in_files(), (std::vector<std::string>{"keep.txt"}));
            EXPECT_EQ(beeps(), before + 1);
            EXPECT_EQ(message().find("Not saved ("), 0u);
            EXPECT_NE(message().find(path("keep.txt")), std::string::npos);
            // The next save works.
            EXPECT_EQ(save_file(w), SAVE_DONE);
            EXPECT_EQ(read("keep.txt"), "new content\n");
        }
    }
}

namespace {

// Saves in place (the file has a second hard link) with the settings
// directory under the test's directory.
class InPlaceSaveTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        setenv("QUORVANE_INI", (fs::path(dir) / "ini").c_str(), 1);
        ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    }
    void TearDown() override {
        unsetenv("QUORVANE_INI");
        SaveTest::TearDown();
    }
    static ino_t inode(const fs::path& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::vector<std::string> names_in_ini() const {
        std::vector<std::string> out;
        std::error_code ignored;
        for (auto& entry : fs::directory_iterator(fs::path(dir) / "ini", ignored))
            out.push_back(entry.path().filename().string());
        return out;
    }
};

}  // namespace

// A file with other hard links is rewritten in place: every name sees the
// new text, the copy of the old text in the settings directory goes once
// the save is done, and with backups on the backup holds the old text.
TEST_F(InPlaceSaveTest, HardLinksSurviveASave) {
    for (uint8_t backup : {0, 1}) {
        SCOPED_TRACE(backup ? "with backup" : "without backup");
        settings.make_backup = backup;
        fs::remove(files / "a.txt");
        fs::remove(files / "b.txt");
        fs::remove(files / "a.bak");
        write("a.txt", "old\n");
        fs::permissions(files / "a.txt", fs::perms(0640));
        fs::create_hard_link(files / "a.txt", files / "b.txt");
        const ino_t before = inode(files / "a.txt");
        EditBuffer* w = open_window("a.txt");
        ASSERT_NE(w, nullptr);
        set_line(w, 1, "new longer line");
        ASSERT_EQ(save_file(w), SAVE_DONE);
        EXPECT_EQ(read("a.txt"), "new longer line\n");
        EXPECT_EQ(read("b.txt"), "new longer line\n");
        EXPECT_EQ(inode(files / "a.txt"), before);
        EXPECT_EQ(fs::status(files / "a.txt").permissions(), fs::perms(0640));
        EXPECT_EQ(w->change_state, UNCHANGED);
        EXPECT_TRUE(names_in_ini().empty());
        if (backup) EXPECT_EQ(read("a.bak"), "old\n");
        else EXPECT_FALSE(fs::exists(files / "a.bak"));

        // Shorter: the rest of the old text is cut off.
        set_line(w, 1, "s");
        ASSERT_EQ(save_file(w), SAVE_DONE);
        EXPECT_EQ(read("b.txt"), "s\n");
    }
}

// A directory that takes no new file (the temporary file is refused) does
// not stop the save of a file the user may write: it is rewritten in place.
TEST_F(InPlaceSaveTest, ADirectoryThatTakesNoNewFileIsWrittenInPlace) {
    write("d.txt", "old\n");
    const ino_t before = inode(files / "d.txt");
    EditBuffer* w = open_window("d.txt");
    ASSERT_NE(w, nullptr);
    set_line(w, 1, "new");
    file_faults = FileFaults{};
    file_faults.open_countdown = 0;  // the temporary file beside it
    file_faults.error = EACCES;
    EXPECT_EQ(save_file(w), SAVE_DONE);
    file_faults = FileFaults{};
    EXPECT_EQ(read("d.txt"), "new\n");
    EXPECT_EQ(inode(files / "d.txt"), before);
    EXPECT_EQ(w->change_state, UNCHANGED);
    EXPECT_EQ(names_in_files(), (std::vector<std::string>{"d.txt"}));
    EXPECT_TRUE(names_in_ini().empty());
}

// A disk that fails half-way through an in-place rewrite: the old text is
// put back from its copy when the disk takes it, and when it does not, the
// message names the copy that holds it.
TEST_F(InPlaceSaveTest, AFailureHalfWayKeepsTheOldText) {
    std::string old_text;
    for (int i = 0; i < 3000; ++i) old_text += "old line " + std::to_string(i) + "\n";
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "the disk stays full" : "one write fails");
        fs::remove(files / "a.txt");
        fs::remove(files / "b.txt");
        write("a.txt", old_text);
        fs::create_hard_link(files / "a.txt", files / "b.txt");
        EditBuffer* w = open_window("a.txt");
        ASSERT_NE(w, nullptr);
        set_line(w, 1, "new");
        file_faults = FileFaults{};
        // The copy of the old text takes one write and its sync; the new
        // text, written 16000 bytes at a time, fails on its third piece.
        file_faults.write_countdown = 4;
        file_faults.error = EIO;
        file_faults.persistent = persistent;
        EXPECT_EQ(save_file(w), SAVE_FAILED);
        file_faults = FileFaults{};
        EXPECT_EQ(w->change_state, CHANGED);
        EXPECT_EQ(message().find("Not saved ("), 0u) << message();
        const std::vector<std::string> kept = names_in_ini();
        if (!persistent) {
            EXPECT_EQ(read("b.txt"), old_text);
            EXPECT_TRUE(kept.empty());
        } else {
            ASSERT_EQ(kept.size(), 1u);
            const fs::path copy = fs::path(dir) / "ini" / kept[0];
            EXPECT_NE(message().find("the old text is in " + copy.string()), std::string::npos) << message();
            std::ifstream in(copy, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_text);
            fs::remove(copy);
        }
        // The next save works.
        ASSERT_EQ(save_file(w), SAVE_DONE);
        EXPECT_EQ(read("b.txt").substr(0, 4), "new\n");
    }
}

// A rewrite in place whose close fails may have lost writes: the save
// failed, the change stays, and the copy of the old text is kept and named.
TEST_F(InPlaceSaveTest, AFailedCloseIsAFailedSave) {
    write("a.txt", "old\n");
    fs::create_hard_link(files / "a.txt", files / "b.txt");
    EditBuffer* w = open_window("a.txt");
    ASSERT_NE(w, nullptr);
    set_line(w, 1, "new");
    file_faults = FileFaults{};
    file_faults.close_countdown = 1;  // the copy of the old text closes, the file does not
    file_faults.error = EIO;
    EXPECT_EQ(save_file(w), SAVE_FAILED);
    file_faults = FileFaults{};
    critical_error_flag = 0;
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_EQ(message().find("Not saved ("), 0u) << message();
    const std::vector<std::string> kept = names_in_ini();
    ASSERT_EQ(kept.size(), 1u);
    const fs::path copy = fs::path(dir) / "ini" / kept[0];
    EXPECT_NE(message().find("the old text is in " + copy.string()), std::string::npos) << message();
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\n");
    fs::remove(copy);
    ASSERT_EQ(save_file(w), SAVE_DONE);
    EXPECT_EQ(read("b.txt"), "new\n");
}

// The owner and group of a file survive a save (through the new file when
// they can be given to it), and so do set-id bits and the mode.
TEST_F(InPlaceSaveTest, OwnerGroupAndModeSurviveASave) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    write("o.txt", "old\n");
    ASSERT_EQ(chown(path("o.txt").c_str(), 12345, 23456), 0);
    ASSERT_EQ(chmod(path("o.txt").c_str(), 02664), 0);
    EditBuffer* w = open_window("o.txt");
    ASSERT_NE(w, nullptr);
    set_line(w, 1, "new");
    ASSERT_EQ(save_file(w), SAVE_DONE);
    struct stat st {};
    ASSERT_EQ(stat(path("o.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 02664u);
    EXPECT_EQ(read("o.txt"), "new\n");
}

// A block file written over a file with another hard link keeps the link.
TEST_F(InPlaceSaveTest, AReplacingWriteKeepsHardLinks) {
    write("k.txt", "old\n");
    fs::create_hard_link(files / "k.txt", files / "l.txt");
    ReplacingWrite replacing;
    ASSERT_TRUE(replacing_write_begin(replacing, path("k.txt").c_str()));
    ASSERT_EQ(file_write(replacing.handle, "block\n", 6), 6);
    ASSERT_TRUE(replacing_write_finish(replacing, true));
    EXPECT_EQ(read("l.txt"), "block\n");
    EXPECT_TRUE(names_in_ini().empty());
}

// SAVE_REFUSED means that the window's own state forbids saving, SAVE_FAILED that the file on disk
// stood in the way.
TEST_F(SaveTest, SplitAndReadOnlyWindowsAreNeverWritten) {
    std::string huge(20000, 'h');
    write("huge.txt", huge + "\n");
    EditBuffer* w = open_window("huge.txt");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->window_flags & READ_ONLY);
    w->change_state = CHANGED;
    // READ_ONLY is enough for this first refusal; the next one, with that flag cleared, rests on
    // FORMAT_SPLIT_LINES.
    EXPECT_EQ(save_file(w), SAVE_REFUSED);
    // Made writable by the user's answer, it still is not saved with a break.
    w->window_flags &= static_cast<uint16_t>(~READ_ONLY);
    EXPECT_EQ(save_file(w), SAVE_REFUSED);
    EXPECT_EQ(read("huge.txt"), huge + "\n");
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_EQ(beeps(), 2);
    EXPECT_EQ(message(), "Lines too long were split on reading: saving refused");

    write("ro.txt", "x\n");
    EditBuffer* r = open_window("ro.txt", READ_ONLY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(save_file(r), SAVE_REFUSED);

    // A file whose permissions forbid writing is not replaced behind them.
    write("perm.txt", "p\n");
    fs::permissions(files / "perm.txt", fs::perms::owner_read);
    EditBuffer* p = open_window("perm.txt");
    ASSERT_NE(p, nullptr);
    p->window_flags &= static_cast<uint16_t>(~READ_ONLY);
    set_line(p, 1, "q");
    // Replacing a file needs write permission on its directory alone, so the save has to look at
    // the file's own mode to refuse here.
    EXPECT_EQ(save_file(p), SAVE_FAILED);
    EXPECT_EQ(read("perm.txt"), "p\n");

    // A pipe (or a device) in the file's place is never replaced by a file.
    write("pipe", "was a file\n");
    EditBuffer* f = open_window("pipe");
    ASSERT_NE(f, nullptr);
    // The pipe takes the file's place after loading, because opening a pipe for reading can wait
    // for a writer without end.
    fs::remove(files / "pipe");
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    set_line(f, 1, "text");
    EXPECT_EQ(save_file(f), SAVE_FAILED);
    EXPECT_EQ(message(), "Not saved (not a regular file): " + path("pipe"));
    EXPECT_TRUE(fs::is_fifo(files / "pipe"));
    EXPECT_EQ(f->change_state, CHANGED);
}

// A name that cannot be replaced is reported by the name the user gave,
// even when a link leads to it, and what it names is left as it was.
TEST_F(SaveTest, ATargetThatCannotBeReplacedIsNamedWithTheReason) {
    write("text.txt", "text\n");
    EditBuffer* w = open_window("text.txt");
    ASSERT_NE(w, nullptr);
    fs::create_directory(files / "folder");
    write("locked.txt", "locked\n");
    fs::permissions(files / "locked.txt", fs::perms::owner_read);
    fs::create_symlink("locked.txt", files / "to-locked.txt");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"folder", "Is a directory"},
        {"locked.txt", "Permission denied"},
        {"to-locked.txt", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save_copy(w, path(c.name).c_str()), SAVE_FAILED);
        EXPECT_EQ(message(), std::string("Not saved (") + c.reason + "): " + path(c.name));
        EXPECT_EQ(critical_error_flag, 0);
    }
    EXPECT_TRUE(fs::is_directory(files / "folder"));
    EXPECT_EQ(read("locked.txt"), "locked\n");
    EXPECT_TRUE(fs::is_symlink(files / "to-locked.txt"));
}
