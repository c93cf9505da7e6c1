/*
 * Checks the settings record from its raw bytes up to its effect on the screen: the defaults, the
 * search for its file, reading, writing, tab widths and applying. Most tests change the global
 * settings, let read_settings() or write_settings() work on a real Quorvane.ini, and compare bytes
 * and result codes. Failures are played through the global file_faults, and the screen is replaced
 * by hooks in settings_screen that note their calls in screen_log. After a change of environment
 * the tests call settings_file_name() again before they use the path or the file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/settings.hh"
#include "config/settings_fixture.hh"
#include "core/editor_state.hh"
#include "system/files.hh"
#include "system/services.hh"

namespace fs = std::filesystem;

namespace {

// The expected default of a number, found by its byte offset and not by a field name, so that a
// moved field or new padding in the record fails the test although everything still compiles.
struct ByteRow {
    size_t offset;
    size_t width;
    unsigned value;  // little-endian when width is 2
};

// The expected start of a text field. The rest of its SETTINGS_TEXT_SIZE bytes has to be zero, so
// no length is given.
struct TextRow {
    size_t offset;
    const char* text;
};

// The rows run without a gap from 0x000 to 0x013, the last of them two bytes wide. The two at
// 0x514 and 0x515 lie between the replace string and the history.
const ByteRow kDefaultBytes[] = {
    {0x000, 1, 1},    {0x001, 1, 1},    {0x002, 1, 1},    {0x003, 1, 1},  {0x004, 1, 0},
    {0x005, 1, 0},    {0x006, 1, 1},    {0x007, 1, 1},    {0x008, 1, 0},  {0x009, 1, 1},
    {0x00A, 1, 1},    {0x00B, 1, 1},    {0x00C, 1, 0},    {0x00D, 1, 25}, {0x00E, 1, 0x17},
    {0x00F, 1, 0x47}, {0x010, 1, 0x1E}, {0x011, 1, 0x1E}, {0x012, 2, 80}, {0x514, 1, 1},
    {0x515, 1, 0},
};

// Each text starts 0xA0 (160) bytes after the one before, so the six fill 0x014 to 0x3D3 and end
// where the search string begins.
const TextRow kDefaultTexts[] = {
    {0x014, ""},
    {0x0B4, ""},
    {0x154, "quorvane.hlp"},
    {0x1F4, "guiref20.inf"},
    {0x294, ""},
    {0x334, ".cpp=4 .hpp=4 .xpp=4 .c=4 .h=4 .asm=8"},
};

// Two more texts of 160 bytes: 0x3D4 + 0xA0 = 0x474, and 0x474 + 0xA0 = 0x514. Two single bytes
// follow there, which puts the history at 0x516.
constexpr size_t kSearch = 0x3D4, kReplace = 0x474, kHistory = 0x516;

}  // namespace

// The record is filled with 0xAA first, so a byte that gets no default shows up as garbage. The
// vector covered collects the bytes that have an expected value; a field added to the record
// without a row in the tables fails the last loop.
TEST_F(SettingsTest, DefaultsSitAtTheirOffsetsAndCoverTheRecord) {
    Settings record;
    memset(&record, 0xAA, sizeof record);
    set_default_settings(record);
    const auto bytes = record_bytes(record);
    std::vector<bool> covered(SETTINGS_SIZE, false);

    for (const ByteRow& row : kDefaultBytes) {
        // The low byte comes first: the default 80 at 0x012 is stored as 0x50, 0x00.
        unsigned value = bytes[row.offset] | (row.width == 2 ? bytes[row.offset + 1] << 8 : 0u);
        EXPECT_EQ(value, row.value) << "offset " << row.offset;
        for (size_t i = 0; i < row.width; ++i) covered[row.offset + i] = true;
    }
    for (const TextRow& row : kDefaultTexts) {
        // The whole field is compared, not only the part up to the terminator, so 0xAA left behind
        // a short text counts as a failure.
        std::vector<uint8_t> expected(SETTINGS_TEXT_SIZE, 0);
        memcpy(expected.data(), row.text, strlen(row.text));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + row.offset))
            << "text at offset " << row.offset;
        for (size_t i = 0; i < SETTINGS_TEXT_SIZE; ++i) covered[row.offset + i] = true;
    }
    for (size_t i = kHistory; i < SETTINGS_SIZE; ++i) {
        ASSERT_EQ(bytes[i], 0) << "history byte " << i;
        covered[i] = true;
    }
    // The record starts zeroed: the search and replace strings are empty
    // whatever it held before.
    for (size_t i = kSearch; i < kHistory - 2; ++i) {
        // The loop ends at 0x514 because the two bytes before the history have rows of their own,
        // and the first of them is 1.
        ASSERT_EQ(bytes[i], 0) << "search/replace byte " << i;
        covered[i] = true;
    }
    for (size_t i = 0; i < SETTINGS_SIZE; ++i) EXPECT_TRUE(covered[i]) << "no default for byte " << i;
    EXPECT_TRUE(settings_are_sound(settings));  // its search fields start empty
}

TEST_F(SettingsTest, SettingsTextCutsAndZeroFills) {
    // With 'x' in every byte the field has no terminator of its own; only the zero fill can end
    // the new text. "/tmp" takes bytes 0 to 3, so the zeros are checked from byte 4.
    memset(settings.swap_path, 'x', sizeof settings.swap_path);
    set_settings_text(settings.swap_path, "/tmp");
    EXPECT_STREQ(settings.swap_path, "/tmp");
    for (size_t i = 4; i < SETTINGS_TEXT_SIZE; ++i) ASSERT_EQ(settings.swap_path[i], 0);

    std::string long_text(300, 'y');
    set_settings_text(settings.swap_path, long_text.c_str());
    // Of the 300 characters 159 stay, because the last of the 160 bytes is kept for the
    // terminator.
    EXPECT_EQ(strlen(settings.swap_path), SETTINGS_TEXT_SIZE - 1);
}

// ---- Where the INI file lives ----

TEST_F(SettingsTest, FileNameFromQuorvaneIni) {
    // Set as well, to show that QUORVANE_INI goes before it.
    setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
    setenv("QUORVANE_INI", "/opt/conf", 1);
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    EXPECT_STREQ(settings_path(), "/opt/conf/Quorvane.ini");
    // The directory keeps its closing slash, so the directory followed by the bare file name is
    // the full path.
    EXPECT_STREQ(settings_directory(), "/opt/conf/");

    setenv("QUORVANE_INI", "/opt/conf/", 1);  // no doubled separator
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    EXPECT_STREQ(settings_path(), "/opt/conf/Quorvane.ini");
}

// A variable that is set but empty is not the same as one that is unset: it names the current
// directory and ends the search. A relative value is joined to that directory, which makes the
// stored path absolute.
TEST_F(SettingsTest, EmptyOrRelativeQuorvaneIniIsTheCurrentDirectory) {
    fs::current_path(dir);
    // Read back from the system and not taken from dir, whose spelling may differ when it leads
    // through a symbolic link.
    std::string cwd = fs::current_path().string();

    setenv("QUORVANE_INI", "", 1);
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    EXPECT_EQ(std::string(settings_path()), cwd + "/Quorvane.ini");

    setenv("QUORVANE_INI", "sub", 1);
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    EXPECT_EQ(std::string(settings_path()), cwd + "/sub/Quorvane.ini");
}

// HOME is set during the whole test, so each step also shows that it is used only when
// XDG_CONFIG_HOME gives nothing. Below HOME the extra level .config is put in; below
// XDG_CONFIG_HOME it is not.
TEST_F(SettingsTest, FileNameFromXdgThenHome) {
    setenv("HOME", "/home/u", 1);
    setenv("XDG_CONFIG_HOME", "/xdg/", 1);
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    EXPECT_STREQ(settings_path(), "/xdg/quorvane/Quorvane.ini");

    setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    EXPECT_STREQ(settings_path(), "/home/u/.config/quorvane/Quorvane.ini");

    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    EXPECT_STREQ(settings_directory(), "/home/u/.config/quorvane/");
}

// No variable is set here: the test needs an environment without QUORVANE_INI, XDG_CONFIG_HOME and
// HOME. Reading and writing then have to report it without touching a file.
TEST_F(SettingsTest, NoPlaceForTheFile) {
    ASSERT_EQ(settings_file_name(), SETTINGS_NO_PLACE);
    EXPECT_STREQ(settings_path(), "");
    // The default is 1, so a read that put the defaults back would be noticed.
    settings.auto_indent = 0;
    EXPECT_EQ(read_settings(), SETTINGS_NO_FILE);
    EXPECT_EQ(settings.auto_indent, 0);
    EXPECT_EQ(write_settings(), SETTINGS_NO_DIRECTORY);

    // A slash and 5000 letters are longer than a Linux path may be (PATH_MAX is 4096), and the
    // answer is the same as when no variable is set.
    setenv("QUORVANE_INI", std::string(5000, 'd').insert(0, "/").c_str(), 1);
    EXPECT_EQ(settings_file_name(), SETTINGS_NO_PLACE);
}

TEST_F(SettingsTest, WritingCreatesTheMissingDirectories) {
    // HOME is the test's own directory, so .config and quorvane both have to be created on the
    // way.
    setenv("HOME", dir.c_str(), 1);
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    ASSERT_FALSE(fs::exists(dir / ".config"));
    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);
    fs::path ini = dir / ".config" / "quorvane" / "Quorvane.ini";
    EXPECT_EQ(fs::file_size(ini), SETTINGS_SIZE);
    // Mode 0700 for the directory and 0600 for the file, which keeps both to their owner. The mask
    // drops the set-group-id bit, which a new directory can inherit from its parent.
    EXPECT_EQ(fs::status(dir / ".config" / "quorvane").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A file where the directory should be: nothing can be written.
    setenv("QUORVANE_INI", (dir / "blocker" / "sub").c_str(), 1);
    // An ordinary file cannot have a directory below it, so creating sub fails. The name is still
    // accepted; the failure is reported only by the write.
    write_bytes(dir / "blocker", {1, 2, 3});
    ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    EXPECT_EQ(write_settings(), SETTINGS_NO_DIRECTORY);
}

// ---- Reading ----

TEST_F(SettingsTest, OnlyAFileOfExactlyTheRecordLengthIsRead) {
    use_temporary_directory();
    struct Case {
        size_t length;
        SettingsResult result;
    };
    // One byte short, one byte long, empty and exact: the length alone decides whether the file is
    // taken as a record.
    for (Case c : {Case{SETTINGS_SIZE - 1, SETTINGS_WRONG_LENGTH}, Case{SETTINGS_SIZE + 1, SETTINGS_WRONG_LENGTH},
                   Case{0, SETTINGS_WRONG_LENGTH}, Case{SETTINGS_SIZE, SETTINGS_READ}}) {
        // Each round starts with a line count of 25. A refused file has to leave that in place,
        // while the accepted one brings its 50, so the check below also catches a partly copied
        // record.
        set_default_settings(settings);
        std::vector<uint8_t> bytes(c.length, 0);
        // The empty file has no byte at this offset to set.
        if (c.length > 0x00D) bytes[0x00D] = 50;  // line count
        write_bytes(dir / "Quorvane.ini", bytes);
        EXPECT_EQ(read_settings(), c.result) << c.length << " bytes";
        EXPECT_EQ(settings.line_count, c.result == SETTINGS_READ ? 50 : 25) << c.length << " bytes";
    }
}

// The caller needs the difference: without a file there is nothing to lose, while a file that
// cannot be read is kept under another name before a record is written.
TEST_F(SettingsTest, MissingAndUnreadableFilesAreToldApart) {
    use_temporary_directory();
    EXPECT_EQ(read_settings(), SETTINGS_NO_FILE);

    fs::create_directory(dir / "Quorvane.ini");  // exists, cannot be read as a file
    EXPECT_EQ(read_settings(), SETTINGS_UNREADABLE);
    fs::remove(dir / "Quorvane.ini");

    write_bytes(dir / "Quorvane.ini", std::vector<uint8_t>(SETTINGS_SIZE, 0));
    // A countdown of 0 makes the next call of that kind fail. First the open succeeds and the read
    // fails, then the open itself fails; the reset in between removes the read fault, so each
    // failure is seen alone.
    file_faults.read_countdown = 0;
    file_faults.error = EACCES;
    EXPECT_EQ(read_settings(), SETTINGS_UNREADABLE);
    file_faults = FileFaults{};
    file_faults.open_countdown = 0;
    file_faults.error = EACCES;
    EXPECT_EQ(read_settings(), SETTINGS_UNREADABLE);
    EXPECT_EQ(settings.auto_indent, 1);  // the defaults stayed
    EXPECT_EQ(fs::file_size(dir / "Quorvane.ini"), SETTINGS_SIZE);  // the file was left alone
}

TEST_F(SettingsTest, ReadRecordGetsItsTextsTerminatedAndItsHistoryCompacted) {
    use_temporary_directory();
    Settings record;
    set_default_settings(record);
    memset(record.help_file, 'h', sizeof record.help_file);  // no terminator
    // Slots 0 and 1 stay empty, so this entry has to move from slot 2 to slot 0 together with its
    // position.
    strcpy(record.history[2].name, "/a");
    record.history[2].position.line_number = 7;
    write_bytes(dir / "Quorvane.ini", record_bytes(record));

    ASSERT_EQ(read_settings(), SETTINGS_READ);
    EXPECT_TRUE(settings_are_sound(settings));
    // The last 'h' gives way to the terminator that the file did not have.
    EXPECT_EQ(strlen(settings.help_file), SETTINGS_TEXT_SIZE - 1);
    EXPECT_STREQ(settings.history[0].name, "/a");
    EXPECT_EQ(settings.history[0].position.line_number, 7);
    EXPECT_EQ(history_count(), 1);
    // The old place of the moved entry has to be cleared too, or "/a" would stand in the history
    // twice.
    for (size_t i = sizeof(HistoryEntry); i < sizeof settings.history; ++i)
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(settings.history)[i], 0);
}

// ---- Writing ----

TEST_F(SettingsTest, RoundTripIsByteExact) {
    use_temporary_directory();
    // Values away from the defaults, which are for instance 1 for auto_indent and 25 for
    // line_count, so a field that got lost would show after the defaults are restored below.
    settings.auto_indent = 0;
    settings.line_count = 43;
    // Two different bytes, so a swapped order can be seen at 0x012 and 0x013.
    settings.record_length = 0x1234;
    settings.cursor_shape = 2;
    settings.quiet_console = 1;
    set_settings_text(settings.search_string, "needle");
    settings.search_string[10] = 'z';  // a byte behind the terminator is part of the format
    set_settings_text(settings.keymap_file, "/k/map.key");
    add_to_history("/src/main.c", HistoryPosition{3, 120, 3, 10, 0});
    add_to_history("/src/other.c", HistoryPosition{1, 1, 1, 0, 0});
    const auto written = record_bytes(settings);

    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);
    const auto on_disk = read_bytes(dir / "Quorvane.ini");
    ASSERT_EQ(on_disk, written);
    EXPECT_EQ(on_disk[0x012], 0x34);  // little-endian word
    EXPECT_EQ(on_disk[0x013], 0x12);
    EXPECT_FALSE(fs::exists(dir / "Quorvane.ini.new"));

    // The record is wiped so that the values compared below can only have come from the file.
    set_default_settings(settings);
    memset(settings.search_string, 0, sizeof settings.search_string);
    ASSERT_EQ(read_settings(), SETTINGS_READ);
    EXPECT_EQ(record_bytes(settings), written);
    EXPECT_TRUE(settings_are_sound(settings));
}

// A record on disk takes the new one over its bytes: the same file, with its
// links and its owner's choice of mode.
TEST_F(SettingsTest, RecordIsWrittenOverTheFileThatHoldsOne) {
    use_temporary_directory();
    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);
    // Mode 0640 is not the 0600 that a newly created file gets, so a replaced file would give
    // itself away.
    fs::permissions(dir / "Quorvane.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A second name for the same file. Had the write renamed a new file over Quorvane.ini, this
    // name would still lead to the old record.
    fs::create_hard_link(dir / "Quorvane.ini", dir / "second-name.ini");
    const auto links = fs::hard_link_count(dir / "Quorvane.ini");
    struct stat before {};
    ASSERT_EQ(stat((dir / "Quorvane.ini").c_str(), &before), 0);

    settings.line_count = 43;
    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);
    struct stat after {};
    ASSERT_EQ(stat((dir / "Quorvane.ini").c_str(), &after), 0);
    // The inode number identifies the file within its file system: equal numbers mean that the
    // bytes were overwritten and the file was not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::hard_link_count(dir / "Quorvane.ini"), links);
    EXPECT_EQ(read_bytes(dir / "second-name.ini"), record_bytes(settings));
    EXPECT_EQ(fs::status(dir / "Quorvane.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(dir / "Quorvane.ini.new"));
}

// A write over the record that fails is followed by a whole new file; when
// that fails too, the file still holds a whole record and no temporary file
// is left.
TEST_F(SettingsTest, FailedWriteLeavesAWholeRecord) {
    use_temporary_directory();
    // The first record is written under its own name: a failure leaves none.
    file_faults.write_countdown = 0;
    file_faults.error = ENOSPC;
    EXPECT_EQ(write_settings(), SETTINGS_WRITE_FAILED);
    file_faults = FileFaults{};
    EXPECT_FALSE(fs::exists(dir / "Quorvane.ini"));
    EXPECT_FALSE(fs::exists(dir / "Quorvane.ini.new"));
    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);
    // Describes one failure. A countdown of 0 hits the first call of its kind and -1 leaves that
    // kind alone, so each case breaks a single step.
    struct Fault {
        int open_countdown;   // 0: the file cannot be opened (nor a new one created)
        int write_countdown;  // 0: the data write fails
        int close_countdown;  // 0: the close fails
        int error;
    };
    // Raised before each write, so the eight records carry 21 to 28 and each differs from the one
    // before it. With equal records the test could not tell whether the old or the new one is on
    // disk.
    int line_count = 20;
    // In the first round a fault strikes once, so the fallback to a new file succeeds and the
    // caller sees only success. In the second it keeps striking, and the fallback fails as well.
    for (bool persistent : {false, true}) {
        for (Fault f : {Fault{0, -1, -1, EACCES}, Fault{-1, 0, -1, ENOSPC}, Fault{-1, 0, -1, EIO},
                        Fault{-1, -1, 0, EIO}}) {
            const auto before = read_bytes(dir / "Quorvane.ini");
            settings.line_count = static_cast<uint8_t>(++line_count);
            file_faults = FileFaults{};
            file_faults.open_countdown = f.open_countdown;
            file_faults.write_countdown = f.write_countdown;
            file_faults.close_countdown = f.close_countdown;
            file_faults.error = f.error;
            file_faults.persistent = persistent;
            const SettingsResult result = write_settings();
            // The faults are taken off at once, so that only write_settings() meets them and not
            // the checks that follow.
            file_faults = FileFaults{};
            const auto now = read_bytes(dir / "Quorvane.ini");
            const std::string which = std::to_string(f.open_countdown) + " " + std::to_string(f.write_countdown) +
                                      " " + std::to_string(f.close_countdown) + " " + std::to_string(f.error) +
                                      (persistent ? " persistent" : "");
            if (!persistent) {
                EXPECT_EQ(result, SETTINGS_WRITTEN) << which;
                EXPECT_EQ(now, record_bytes(settings)) << which;
            } else {
                EXPECT_EQ(result, SETTINGS_WRITE_FAILED) << which;
                // A failed close comes after the bytes went over the old ones.
                EXPECT_EQ(now, f.close_countdown == 0 ? record_bytes(settings) : before) << which;
            }
            EXPECT_FALSE(fs::exists(dir / "Quorvane.ini.new")) << which;
        }
    }
    critical_error_flag = 0;  // EIO went through the critical-error handler
}

// The name to keep the file under is chosen when the read fails, but the file is moved only by the
// next write. Because Quorvane.ini.bad is taken, the first free name is Quorvane.ini.bad.1.
TEST_F(SettingsTest, DamagedFileIsKeptUnderAFreeNameWhenTheRecordIsWritten) {
    use_temporary_directory();
    write_bytes(dir / "Quorvane.ini.bad", {7});  // an older one stays too
    const std::vector<uint8_t> damaged(SETTINGS_SIZE + 1, 5);
    write_bytes(dir / "Quorvane.ini", damaged);
    EXPECT_EQ(read_settings(), SETTINGS_WRONG_LENGTH);
    // Null means that no file waits to be moved aside; a name means that the next write has to do
    // it first.
    ASSERT_NE(settings_damaged_keep_name(), nullptr);
    EXPECT_EQ(fs::path(settings_damaged_keep_name()), dir / "Quorvane.ini.bad.1");
    EXPECT_EQ(read_bytes(dir / "Quorvane.ini"), damaged);  // reading moves nothing

    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);
    EXPECT_EQ(read_bytes(dir / "Quorvane.ini.bad.1"), damaged);
    EXPECT_EQ(read_bytes(dir / "Quorvane.ini.bad"), std::vector<uint8_t>{7});
    EXPECT_EQ(fs::file_size(dir / "Quorvane.ini"), SETTINGS_SIZE);
    EXPECT_EQ(settings_damaged_keep_name(), nullptr);
    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);  // the record itself is replaced
    // Had the second write still taken the file for a damaged one, it would have moved it to this
    // name, the next free one.
    EXPECT_FALSE(fs::exists(dir / "Quorvane.ini.bad.2"));

    // A file that cannot be read is kept too; a sound one leaves nothing to keep.
    file_faults.open_countdown = 0;
    file_faults.error = EACCES;
    EXPECT_EQ(read_settings(), SETTINGS_UNREADABLE);
    file_faults = FileFaults{};
    ASSERT_NE(settings_damaged_keep_name(), nullptr);
    EXPECT_EQ(read_settings(), SETTINGS_READ);
    EXPECT_EQ(settings_damaged_keep_name(), nullptr);
    fs::remove(dir / "Quorvane.ini");
    EXPECT_EQ(read_settings(), SETTINGS_NO_FILE);
    EXPECT_EQ(settings_damaged_keep_name(), nullptr);
}

// The damaged file may be the user's only copy, so the write gives up when it finds no free name
// to keep it under.
TEST_F(SettingsTest, DamagedFileThatCannotBeMovedAsideIsNotWrittenOver) {
    use_temporary_directory();
    write_bytes(dir / "Quorvane.ini", {1, 2, 3});
    EXPECT_EQ(read_settings(), SETTINGS_WRONG_LENGTH);
    fs::create_directory(dir / "Quorvane.ini.bad");  // taken after the name was chosen...
    // Takes the names from .bad.1 to .bad.999. The search for a free name has to run out within
    // this range for the write to fail.
    for (int n = 1; n < 1000; ++n)                   // ...and so is every other
        write_bytes(dir / ("Quorvane.ini.bad." + std::to_string(n)), {});
    EXPECT_EQ(write_settings(), SETTINGS_WRITE_FAILED);
    EXPECT_EQ(read_bytes(dir / "Quorvane.ini"), (std::vector<uint8_t>{1, 2, 3}));
}

// Without write access to the directory, a record can still be written over
// the file that holds one; a file that is not a record cannot be replaced.
// Run as an ordinary user in a child process (root writes anywhere).
TEST_F(SettingsTest, UnwritableDirectoryTakesTheRecordOnlyInPlace) {
    use_temporary_directory();
    // Only the owner of a directory or root may change its mode. The child gives up root below and
    // still has to open and close this directory, so it is handed over first.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    }
    // Root's rights cannot be taken back once setuid() has dropped them, so a child process does
    // it and the tests that follow keep theirs. The child answers by exit code, since a failed
    // EXPECT in it would not reach the parent.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to go first: after setuid() the process may no longer change it. _exit()
        // leaves without running the exit handlers or flushing the output buffers copied from the
        // parent.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        const fs::path ini = dir / "Quorvane.ini";
        // Without the write bit no name in the directory can be created, renamed or removed, but
        // an existing file can still be opened and written.
        const auto closed = fs::perms::owner_read | fs::perms::owner_exec;
        if (write_settings() != SETTINGS_WRITTEN) _exit(11);
        fs::permissions(dir, closed);
        settings.sound = 0;
        // sound was changed before, so the bytes match only if this second write reached the file.
        if (write_settings() != SETTINGS_WRITTEN || read_bytes(ini) != record_bytes(settings)) _exit(12);
        fs::permissions(dir, fs::perms::owner_all);
        write_bytes(ini, {1, 2, 3});
        fs::permissions(dir, closed);
        // Three bytes are no record, so the file would have to be moved aside, which the closed
        // directory forbids. No read came before in this test, so the write has to find out by
        // itself.
        if (write_settings() != SETTINGS_WRITE_FAILED) _exit(13);
        fs::permissions(dir, fs::perms::owner_all);
        if (read_bytes(ini) != std::vector<uint8_t>{1, 2, 3}) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this has to hold before the code is looked
    // at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: no ordinary user, 11: first write, 12: written in place, 13: damaged file replaced, 14: kept";
}

// A .new file, such as an interrupted write can leave, must neither stop the next write nor
// outlive it.
TEST_F(SettingsTest, WriteReplacesAStaleTemporaryFile) {
    use_temporary_directory();
    write_bytes(dir / "Quorvane.ini.new", {9, 9, 9});
    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);
    EXPECT_EQ(fs::file_size(dir / "Quorvane.ini"), SETTINGS_SIZE);
    EXPECT_FALSE(fs::exists(dir / "Quorvane.ini.new"));
}

TEST_F(SettingsTest, WriteKeepsPermissionsAndFollowsALink) {
    use_temporary_directory();
    fs::create_directory(dir / "dotfiles");
    write_bytes(dir / "dotfiles" / "real.ini", {1});
    // Mode 0644, again different from the 0600 of a new file. The target holds one byte and is
    // therefore no record, so its mode has to be carried over and not merely left alone.
    fs::permissions(dir / "dotfiles" / "real.ini", fs::perms::owner_read | fs::perms::owner_write |
                                                       fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(dir / "dotfiles" / "real.ini", dir / "Quorvane.ini");

    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);
    // A rename onto the link's own name would have put a plain file in its place and left real.ini
    // with its old byte.
    EXPECT_TRUE(fs::is_symlink(dir / "Quorvane.ini"));
    EXPECT_EQ(read_bytes(dir / "dotfiles" / "real.ini"), record_bytes(settings));
    EXPECT_EQ(fs::status(dir / "dotfiles" / "real.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(SettingsTest, FirstRunWritesAFileTheSecondRunReads) {
    use_temporary_directory();
    EXPECT_EQ(read_settings(), SETTINGS_NO_FILE);
    set_settings_text(settings.search_string, "last search");
    add_to_history("/w/edited.c", HistoryPosition{5, 42, 5, 3, 0});
    ASSERT_EQ(write_settings(), SETTINGS_WRITTEN);

    // Plays the restart: search string and history are gone from memory and have to come back from
    // the file.
    set_default_settings(settings);
    memset(settings.search_string, 0, sizeof settings.search_string);
    ASSERT_EQ(read_settings(), SETTINGS_READ);
    EXPECT_STREQ(settings.search_string, "last search");
    HistoryPosition at{};
    ASSERT_TRUE(history_position("/w/edited.c", &at));
    EXPECT_EQ(at.line_number, 42u);
}

// ---- Tab widths ----

TEST_F(SettingsTest, TabWidthByExtension) {
    struct Case {
        const char* table;  // null: the default table
        const char* name;
        int width;
    };
    // The key is the extension with its dot, or ".=" for a name without one. It is looked up as
    // plain text, the first place where it occurs counts, and the next digits after it are the
    // width, even those of a later entry. So "x.c" with ".cpp=6 .c=2" finds ".c" inside ".cpp" and
    // gets 6. A key that is not found gives 4, a match with no digits after it gives 0.
    const Case cases[] = {
        {nullptr, "main.c", 4},
        {nullptr, "prog.asm", 8},
        {nullptr, "MAIN.C", 4},                // case-sensitive: not found
        {nullptr, "notes.txt", 4},             // not found
        {nullptr, "Makefile", 4},              // ".=" not in the table
        {nullptr, "/home/a.b/prog.asm", 8},    // the file's own name, never a directory's dot
        {nullptr, "/srv/web.d/prog.asm", 8},
        {".= 3 .c=2", "/home/u/.config/README", 3},  // a dotted directory, a name without "."
        {".= 3 .c=2", "/srv/web.d/x.c", 2},
        {nullptr, "a.", 4},                    // key "." hits ".cpp=4"
        {".cpp=6 .c=2", "x.c", 6},             // ".c" first occurs inside ".cpp"
        {".c=2 .cpp=6", "x.cpp", 6},
        {".= 3 .c=2", "Makefile", 3},
        {".= 3 .c=2", "/dir/README", 3},
        {".txt= .c=2", "a.txt", 2},            // digits taken from the next entry
        {".txt=", "a.txt", 0},                 // no digits after the match
        {".c=012", "a.c", 12},
        {".c=99999999999", "a.c", 65535},      // saturates, never overflows
        {"", "a.c", 4},
        {".c=3", "a.c.bak", 4},                // key ".c.bak"
    };
    for (const Case& c : cases) {
        // A null table also has to undo the table of an earlier case, so the defaults are set
        // again each time.
        if (c.table) set_settings_text(settings.tab_table, c.table);
        else set_default_settings(settings);
        EXPECT_EQ(tab_width_for(c.name), c.width) << (c.table ? c.table : "default") << " / " << c.name;
    }
}

// ---- Applying ----

namespace {

// Stands in for the screen. The two rows are answers the hooks give and may be set by a test; the
// other members collect what was asked of the screen.
struct ScreenLog {
    // The index of the last row, not a count: 24 is a screen of 25 lines.
    int max_row = 24;
    int cursor_row = 10;
    std::vector<int> cleared;
    std::vector<int> modes;
    int resizes = 0;
    std::vector<int> shapes;
    std::vector<int> attributes;  // text, blocking, border, status of each call
};
// At namespace scope because the hooks capture nothing and still have to reach it.
ScreenLog screen_log;

// Also starts a new log, so a test has to set max_row and cursor_row after this call; set before
// it, they would be lost.
void hook_screen() {
    screen_log = ScreenLog{};
    settings_screen.max_row = [] { return screen_log.max_row; };
    settings_screen.cursor_row = [] { return screen_log.cursor_row; };
    settings_screen.clear_row = [](int row) { screen_log.cleared.push_back(row); };
    settings_screen.set_text_mode = [](int lines) { screen_log.modes.push_back(lines); };
    settings_screen.resize_windows = [] { ++screen_log.resizes; };
    settings_screen.set_cursor_shape = [](uint8_t shape) { screen_log.shapes.push_back(shape); };
    settings_screen.set_attributes = [](uint8_t text, uint8_t block, uint8_t border, uint8_t status) {
        screen_log.attributes.insert(screen_log.attributes.end(), {text, block, border, status});
    };
}

}  // namespace

TEST_F(SettingsTest, LineCountSwitchesOnlyFromTwentyFiveLinesUnlessForced) {
    struct Case {
        int max_row;
        int setting;
        bool forced;
        int mode;  // 0: nothing switched
    };
    // Unforced, only a screen of 25 lines is switched, and forcing lifts that limit. A setting
    // that equals the present line count does nothing even when forced. The comparison uses the
    // setting as it stands, while the mode is 43 or 50 for those two and 25 for the other values
    // tried: 0 on a 25-line screen differs from 25 and so switches, to 25.
    const Case cases[] = {
        {24, 25, false, 0},  {24, 25, true, 0},  {49, 50, false, 0}, {42, 43, false, 0},
        {24, 50, false, 50}, {24, 43, false, 43}, {49, 25, false, 0}, {49, 25, true, 25},
        {49, 43, true, 43},  {24, 30, true, 25},  {29, 25, false, 0}, {24, 0, false, 25},
    };
    for (const Case& c : cases) {
        hook_screen();
        screen_log.max_row = c.max_row;
        settings.line_count = static_cast<uint8_t>(c.setting);
        apply_line_count(c.forced);
        std::string what = std::to_string(c.max_row) + " -> " + std::to_string(c.setting);
        // Without a switch the rows must not be cleared either, or text would vanish from a screen
        // that stays as it is.
        if (c.mode == 0) {
            EXPECT_TRUE(screen_log.modes.empty()) << what;
            EXPECT_TRUE(screen_log.cleared.empty()) << what;
            EXPECT_EQ(screen_log.resizes, 0) << what;
        } else {
            EXPECT_EQ(screen_log.modes, std::vector<int>{c.mode}) << what;
            EXPECT_EQ(screen_log.resizes, 1) << what;
        }
    }
}

TEST_F(SettingsTest, LineCountSwitchClearsBelowTheCursorWithinTheScreen) {
    hook_screen();
    screen_log.cursor_row = 20;
    settings.line_count = 50;
    apply_line_count(false);
    // Clearing starts one row below the cursor, at 21, and ends at the last row, 24.
    EXPECT_EQ(screen_log.cleared, (std::vector<int>{21, 22, 23, 24}));

    hook_screen();
    screen_log.max_row = 49;
    screen_log.cursor_row = 22;
    settings.line_count = 25;
    apply_line_count(true);
    // Here the last row is 49, but clearing ends at row 25. Both cases fit an end at row 25 or the
    // last row, whichever comes first.
    EXPECT_EQ(screen_log.cleared, (std::vector<int>{23, 24, 25}));
}

TEST_F(SettingsTest, ReadingAppliesTheSettings) {
    use_temporary_directory();
    Settings record;
    set_default_settings(record);
    record.sound = 0;
    record.cursor_shape = 2;
    record.line_count = 50;
    record.text_attribute = 0x70;
    record.block_attribute = 0x1F;
    record.border_attribute = 0x3F;
    record.status_attribute = 0x4F;
    write_bytes(dir / "Quorvane.ini", record_bytes(record));

    hook_screen();
    // Set against the file's value, so that the false below can only come from the read.
    sound_on = true;
    ASSERT_EQ(read_settings(), SETTINGS_READ);
    EXPECT_FALSE(sound_on);
    EXPECT_EQ(screen_log.attributes, (std::vector<int>{0x70, 0x1F, 0x3F, 0x4F}));
    EXPECT_EQ(screen_log.shapes, std::vector<int>{2});
    EXPECT_EQ(screen_log.modes, std::vector<int>{50});

    // Also without a file, and with no screen hooks at all.
    fs::remove(dir / "Quorvane.ini");
    // A missing file leaves the record as it is, so the defaults are put back first. The colours
    // expected below are those at 0x00E to 0x011 in kDefaultBytes.
    set_default_settings(settings);
    hook_screen();
    EXPECT_EQ(read_settings(), SETTINGS_NO_FILE);
    EXPECT_TRUE(sound_on);
    EXPECT_EQ(screen_log.attributes, (std::vector<int>{0x17, 0x47, 0x1E, 0x1E}));
    EXPECT_EQ(screen_log.shapes, std::vector<int>{1});
    // With the hooks unset the read has to do without the screen calls and still return its
    // result.
    settings_screen = SettingsScreenHooks{};
    EXPECT_EQ(read_settings(), SETTINGS_NO_FILE);
}
