// The editor on a real terminal: start-up on a file, the about box and the
// status line, a prefix key and its choices, an unbound key, the screens
// of the other files (each read when first shown, the loading message on
// the screen while the file is read), and leaving
// with each exit command, with the exit status, the file and the INI file
// checked afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "e2e/tmux_harness.hh"

namespace {

constexpr size_t INI_SIZE = 4702;
constexpr size_t HISTORY_OFFSET = 0x516;

// The status line's name field on 80 columns: the last 30 characters.
std::string name_field(const std::string& path) {
    return path.size() > 30 ? path.substr(path.size() - 30) : path;
}

class Spine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Writes `content` as `name` in the harness's directory and starts the
    // editor there on the arguments; waits for the about box.
    void start(TmuxHarness& tmux, const std::vector<std::string>& arguments) {
        std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << file_content;
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
        options.directory = tmux.temp_dir();
        std::vector<std::string> argv = {QUORVANE_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(tmux.start_program(argv, options));
        ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    }

    std::string ini(TmuxHarness& tmux) { return TmuxHarness::read_file(tmux.temp_dir() + "/ini/Quorvane.ini"); }

    const std::string file_content = "first line\r\nsecond line\r\n";
};

TEST_F(Spine, AboutBoxStatusLineAndTheFirstFile) {
    TmuxHarness tmux;
    start(tmux, {"notes.txt"});
    std::vector<std::string> rows = tmux.capture();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_NE(rows[3].find("Built "), std::string::npos) << tmux.screen_text();
    // The status row: the name and the fields at their columns.
    EXPECT_NE(rows[24].find("notes.txt"), std::string::npos) << rows[24];
    EXPECT_TRUE(text_at(rows[24], 48, "Text")) << rows[24];
    EXPECT_TRUE(text_at(rows[24], 54, "[...i]")) << rows[24];
    EXPECT_TRUE(text_at(rows[24], 62, "Sv")) << rows[24];
    // The first key removes the box and shows the file.
    ASSERT_TRUE(tmux.send_bytes("\x0c"));  // Ctl-L
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return r[0] == "first line" && r[1] == "second line" && r[2].empty();
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    // The console shows the loading line and the pseudo prompt.
    std::string screen = tmux.screen_text(true);
    EXPECT_NE(screen.find("(Quorvane 2.6) Reading"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(Quorvane 2.6) " + tmux.temp_dir()), std::string::npos) << screen;
}

TEST_F(Spine, PrefixKeyShowsItsChoicesAndEscEndsIt) {
    TmuxHarness tmux;
    start(tmux, {"notes.txt"});
    ASSERT_TRUE(tmux.send_bytes("\x14"));  // Ctl-T
    EXPECT_TRUE(tmux.wait_for(
        "Ctl-T: D=DispTime S=ToggleSound I=ToggleAutoIndent C=ToggleCase R=ToggleRegExp"))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Escape"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return r[24].find("Ctl-T:") == std::string::npos && text_at(r[24], 48, "Text");
    })) << tmux.screen_text();
    // An unbound function key.
    ASSERT_TRUE(tmux.send_key("S-F1"));
    EXPECT_TRUE(tmux.wait_for("Key not defined.")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

TEST_F(Spine, F10ReadsAndShowsTheNextFileAndF9GoesBack) {
    TmuxHarness tmux;
    std::ofstream(tmux.temp_dir() + "/other.txt", std::ios::binary) << "other file\n";
    start(tmux, {"notes.txt", "other.txt", "fresh.txt"});
    // Once read, a file's whole status line replaces the loading message at
    // once, the position fields drawn, with no key pressed.
    auto status_line_of = [&](const std::string& name) {
        return [field = name_field(tmux.temp_dir() + "/" + name)](const std::vector<std::string>& r) {
            return text_at(r[24], 0, field) && text_at(r[24], 48, "Text") &&
                   text_at(r[24], 62, "Sv  C\u25BA1    R\u25BA1") && r[24].find("Reading") == std::string::npos;
        };
    };
    ASSERT_TRUE(tmux.send_key("F10"));
    // The second file is read only now.
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) {
        return r[0] == "other file" && status_line_of("other.txt")(r);
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("F9"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) {
        return r[0] == "first line" && status_line_of("notes.txt")(r);
    })) << tmux.screen_text();
    // Back once more: the third file, new, shows its status line, not "New".
    ASSERT_TRUE(tmux.send_key("F9"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) {
        return r[0].empty() && status_line_of("fresh.txt")(r) && r[24].find("New") == std::string::npos;
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    // Only the first file was read at start-up.
    std::string screen = tmux.screen_text(true);
    EXPECT_NE(screen.find("Reading"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("other.txt"), std::string::npos) << screen;
}

TEST_F(Spine, TheLoadingMessageIsShownWhileTheFileIsRead) {
    TmuxHarness tmux;
    // A named pipe with a writer that sends nothing yet: reading it waits
    // until the test writes and closes, so the editor is caught mid-read.
    const std::string pipe = tmux.temp_dir() + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << strerror(errno);
    int writer = open(pipe.c_str(), O_RDWR | O_CLOEXEC);  // never waits for a reader
    ASSERT_GE(writer, 0) << strerror(errno);
    start(tmux, {"notes.txt", "pipe"});
    ASSERT_TRUE(tmux.send_key("F10"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) {
        return text_at(r[24], 0, "Reading \u2550\u2550\u2550\u2550\u25BA " + pipe);
    })) << tmux.screen_text();
    const std::string text = "piped text\n";
    EXPECT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(writer);
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) {
        return r[0] == "piped text" && text_at(r[24], 0, name_field(pipe)) && text_at(r[24], 62, "Sv");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

TEST_F(Spine, EveryExitCommandEndsWithZeroTheFileIntactAndTheIniWritten) {
    // Alt-X Z, Alt-X N, Alt-X Q, Alt-X P and Alt-Z; nothing was changed, so
    // no file is written or asked about.
    for (const char* keys : {"\x1bxz", "\x1bxn", "\x1bxq", "\x1bxp", "\x1bz", "\x1bq"}) {
        SCOPED_TRACE(keys + 1);
        TmuxHarness tmux;
        start(tmux, {"notes.txt"});
        ASSERT_TRUE(tmux.send_bytes(keys));
        ASSERT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 0);
        EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt"), file_content);
        std::string record = ini(tmux);
        ASSERT_EQ(record.size(), INI_SIZE);
        std::string newest(record.c_str() + HISTORY_OFFSET);
        EXPECT_EQ(newest, tmux.temp_dir() + "/notes.txt");
        EXPECT_EQ(tmux.screen_text(true).find("(OS) Save"), std::string::npos);
    }
}

TEST_F(Spine, TypedTextIsSavedOrNotAsTheExitCommandSays) {
    struct Case {
        const char* keys;    // after the typed "new "
        const char* answer;  // for Alt-X Q, else empty
        bool saved;
    } cases[] = {
        {"\x1bxz", "", true},
        {"\x1bz", "", true},
        {"\x1bxn", "", false},
        {"\x1bxq", "y", true},
        {"\x1bxq", "n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys + 1) + c.answer);
        TmuxHarness tmux;
        start(tmux, {"notes.txt"});
        ASSERT_TRUE(tmux.send_text("new "));
        ASSERT_TRUE(tmux.wait_for("new first line")) << tmux.screen_text();
        EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Ch"); }));
        ASSERT_TRUE(tmux.send_bytes(c.keys));
        if (*c.answer) {
            ASSERT_TRUE(tmux.wait_for("(OS) Save " + tmux.temp_dir() + "/notes.txt (Y,N)"))
                << tmux.screen_text();
            ASSERT_TRUE(tmux.send_text(c.answer));
        }
        ASSERT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 0);
        std::string expected = c.saved ? "new " + file_content : file_content;
        EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt"), expected);
        std::string screen = tmux.screen_text(true);
        // SaveNone writes no console line; the others one for the file.
        if (c.keys[2] != 'n') {
            EXPECT_NE(screen.find(c.saved ? "(OS) Saving" : "(OS) Not Saved"), std::string::npos) << screen;
        }
        EXPECT_EQ(ini(tmux).size(), INI_SIZE);
    }
}

TEST_F(Spine, HangUpWritesTheChangedFileToItsEmergencyCopy) {
    TmuxHarness tmux;
    start(tmux, {"notes.txt"});
    ASSERT_TRUE(tmux.send_text("kept "));
    ASSERT_TRUE(tmux.wait_for("kept first line")) << tmux.screen_text();
    ASSERT_TRUE(tmux.kill_program(SIGHUP));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 128 + SIGHUP);
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt"), file_content);
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt.save"), "kept " + file_content);
    std::string screen = tmux.screen_text(true);
    EXPECT_NE(screen.find("notes.txt.save"), std::string::npos) << screen;
}

TEST_F(Spine, NothingValidEndsWithCodeOneOnTheMainScreen) {
    TmuxHarness tmux;
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, tmux.temp_dir()}, options));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 1);
    std::string screen = tmux.screen_text(true);
    EXPECT_NE(screen.find("No valid files specified, aborted"), std::string::npos) << screen;
    EXPECT_NE(screen.find(TmuxHarness::main_screen_marker()), std::string::npos) << screen;
    EXPECT_TRUE(ini(tmux).empty());
}

TEST_F(Spine, TerminateWithoutChangesWritesNoCopy) {
    TmuxHarness tmux;
    start(tmux, {"notes.txt"});
    ASSERT_TRUE(tmux.kill_program(SIGTERM));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 128 + SIGTERM);
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt.save"), "");
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt"), file_content);
    EXPECT_NE(tmux.screen_text(true).find("Quorvane ended by signal 15"), std::string::npos);
}

TEST_F(Spine, WhatTheShellWritesNextStartsOnALineOfItsOwn) {
    // After the pseudo prompt (nothing to save) and after a saving line.
    for (const char* typed : {"", "new "}) {
        SCOPED_TRACE(typed);
        TmuxHarness tmux;
        std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << file_content;
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
        options.directory = tmux.temp_dir();
        ASSERT_TRUE(tmux.start(TmuxHarness::shell_quote(QUORVANE_BINARY) + " notes.txt; printf 'AFTER\\n'; sleep 60",
                               options));
        ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
        ASSERT_TRUE(tmux.send_text(typed));
        ASSERT_TRUE(tmux.send_bytes("\x1bxz"));
        ASSERT_TRUE(tmux.wait_for("AFTER")) << tmux.screen_text();
        bool own_line = false;
        for (const std::string& row : tmux.capture()) own_line |= row == "AFTER";
        EXPECT_TRUE(own_line) << tmux.screen_text();
    }
}

}  // namespace
