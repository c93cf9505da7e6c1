// The real terminal over a pseudo-terminal: each case forks a child that
// makes the pty its controlling terminal and runs the real terminal on it,
// while the test reads what it sends and looks at the pty's modes.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "system/real_terminal.hh"
#include "system/signals.hh"

namespace {

constexpr const char* ENTER = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr const char* LEAVE = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?1049l";
// Bracketed paste goes on after the enter string and off before the leave
// string, on every way in and out.
constexpr const char* PASTE_ON = "\x1b[?2004h";
constexpr const char* PASTE_OFF = "\x1b[?2004l";

// Runs in the forked child, where a gtest failure would not reach the parent's results. A failure
// therefore becomes an exit code, which wait_child() hands to the test.
void say(Terminal* t, const char* text) {
    if (!t->write_output(t, reinterpret_cast<const uint8_t*>(text), strlen(text))) _exit(90);
}

// Reads from the terminal until `count` bytes came, or fails the child.
std::string read_bytes(Terminal* t, size_t count) {
    std::string got;
    uint8_t buffer[64];
    while (got.size() < count) {
        // Each read asks for up to 64 bytes, so the result can be longer than `count` if more
        // input is already waiting.
        int n = t->read_input(t, buffer, sizeof buffer, 10000);
        if (n < 0) _exit(91);
        // Zero bytes mean a timeout or a wake-up by a signal. Only a hang-up ends the child here;
        // after a resize the loop simply reads again.
        if (n == 0 && hangup_signal()) _exit(92);
        got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    return got;
}

// The parent keeps the master side and plays the user, while the child runs the real terminal on
// the slave side. A case calls run_child(), then takes turns with the child through read_until()
// and send(), and collects its end with wait_child().
class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // O_NOCTTY keeps the pty from becoming the test program's own controlling terminal.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        // The slave can be opened only after grantpt() and unlockpt(), so both come before any
        // child is started.
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave_name = ptsname(master);
        set_size(80, 24);
    }
    void TearDown() override {
        // A child is left here only when a case stopped before wait_child(). The test for > 0
        // matters: kill() with -1 would signal every process it may reach.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    void set_size(int columns, int rows) {
        struct winsize size = {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        // When the size changes, the kernel also sends SIGWINCH to the pty's foreground process
        // group, so this call is what wakes a child waiting for a resize.
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    }

    // Runs `body` in a child whose controlling terminal is the pty.
    void run_child(const std::function<void()>& body) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The parent must hold the only master descriptor. With a copy open in the child,
            // closing the parent's would not hang up the line.
            close(master);
            // TIOCSCTTY needs a session leader without a controlling terminal, and setsid() makes
            // the child one.
            setsid();
            int slave = open(slave_name.c_str(), O_RDWR);
            if (slave < 0) _exit(80);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            close(slave);
            body();
            // _exit() skips the exit handlers and the stdio buffers that the child inherited from
            // the test program.
            _exit(0);
        }
    }

    // Reads the pty's output until it holds `text`; false on timeout.
    bool read_until(const std::string& text, int timeout_ms = 10000) {
        // The deadline is fixed once, so output that trickles in cannot stretch the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // The search starts after the last match, so successive calls also check the order of the
        // output. It covers all bytes since then, so a text split over two reads is still found.
        while (output.find(text, consumed) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return false;
            struct pollfd fd = {master, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the deadline decides.
            if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[256];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            output.append(buffer, static_cast<size_t>(n));
        }
        // If the 15 bytes of ENTER open the output, `consumed` becomes 15 and the next search
        // begins there.
        consumed = output.find(text, consumed) + text.size();
        return true;
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Modes belong to the terminal device and not to a descriptor, so a fresh open of the slave
    // shows what the child set. The open master keeps the device alive, so this also works after
    // the child has ended.
    struct termios modes() {
        struct termios now = {};
        int fd = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(tcgetattr(fd, &now), 0);
        close(fd);
        return now;
    }

    void expect_raw() {
        struct termios now = modes();
        // Without ISIG, Ctl-C and Ctl-Z arrive as bytes; without IXON, so do Ctl-S and Ctl-Q;
        // without ICRNL, CR stays CR.
        EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(now.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), 0u);
        EXPECT_EQ(now.c_oflag & OPOST, 0u);
        // With ICANON off, VMIN 0 lets a read return without any byte.
        EXPECT_EQ(now.c_cc[VMIN], 0);
    }
    void expect_cooked() {
        struct termios now = modes();
        EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(ECHO | ICANON | ISIG));
        EXPECT_NE(now.c_iflag & ICRNL, 0u);
        EXPECT_NE(now.c_oflag & OPOST, 0u);
    }

    // The child's end: its exit code, or 1000 + the signal that ended it.
    int wait_child() {
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        // The pid is free for reuse once it has been waited for, so TearDown() must not signal it.
        child = -1;
        // Exit codes end at 255, so the two ranges cannot meet: SIGSEGV, number 11, gives 1011.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    int master = -1;
    pid_t child = -1;
    std::string slave_name;
    std::string output;
    size_t consumed = 0;
};

TEST_F(PtyTest, RawModeInputOutputAndRestoreAtExit) {
    run_child([] {
        Terminal* t = real_terminal_open();
        if (!t || active_terminal != t) _exit(81);
        if (real_terminal_open() != t) _exit(82);
        say(t, "ready\r\n");
        // Ctl-C, Ctl-S, Ctl-Q, Ctl-Z and CR come through untouched.
        std::string got = read_bytes(t, 6);
        if (got != "\x03\x13\x11\x1a\r\x7f") _exit(83);
        say(t, "line one\nline two\r\n");
        read_bytes(t, 1);
        exit(0);  // the exit hook restores
    });
    ASSERT_TRUE(read_until(std::string(ENTER) + PASTE_ON + "ready\r\n"));
    expect_raw();
    send("\x03\x13\x11\x1a\r\x7f");
    // Output is not translated: the bare "\n" stays a bare "\n".
    ASSERT_TRUE(read_until("line one\nline two\r\n"));
    send("x");
    ASSERT_TRUE(read_until(std::string(PASTE_OFF) + LEAVE));
    EXPECT_EQ(wait_child(), 0);
    expect_cooked();
}

TEST_F(PtyTest, ReadTimesOutAndASignalFlagEndsAnEndlessWait) {
    run_child([] {
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        uint8_t buffer[8];
        if (t->read_input(t, buffer, sizeof buffer, 20) != 0) _exit(82);
        // The event comes before the wait starts, so the wake-up has to stay pending until
        // read_input() looks for it.
        raise_resize_event();
        // Without the wake-up this would wait for ever.
        if (t->read_input(t, buffer, sizeof buffer, -1) != 0) _exit(83);
        // The read was only woken by the event; the flag is still there for the caller to take.
        if (!take_resize_event()) _exit(84);
        uint64_t before = t->clock_ms(t);
        if (t->clock_ms(t) < before) _exit(85);
        // _exit() does not run the exit hook, so the modes have to be put back by hand.
        real_terminal_restore();
        _exit(0);
    });
    EXPECT_EQ(wait_child(), 0);
    expect_cooked();
}

TEST_F(PtyTest, SizeFollowsTheTerminal) {
    set_size(132, 43);
    run_child([] {
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        char line[64];
        int columns = 0;
        int rows = 0;
        t->get_size(t, &columns, &rows);
        snprintf(line, sizeof line, "size %dx%d\r\n", columns, rows);
        say(t, line);
        uint8_t buffer[8];
        // SIGWINCH makes the read return 0, and the flag then ends the loop. A plain timeout just
        // waits again.
        while (!take_resize_event())
            if (t->read_input(t, buffer, sizeof buffer, 10000) < 0) _exit(82);
        t->get_size(t, &columns, &rows);
        snprintf(line, sizeof line, "size %dx%d\r\n", columns, rows);
        say(t, line);
        // A zero size (some serial lines) falls back to 80 x 25.
        read_bytes(t, 1);
        t->get_size(t, &columns, &rows);
        snprintf(line, sizeof line, "size %dx%d\r\n", columns, rows);
        say(t, line);
        read_bytes(t, 1);
        _exit(0);
    });
    ASSERT_TRUE(read_until("size 132x43\r\n"));
    set_size(200, 60);
    ASSERT_TRUE(read_until("size 200x60\r\n"));
    // The size is changed before "x" is sent, so the child, which waits for that byte, is sure to
    // query the zero size. The wake-up by the resize itself does not end read_bytes().
    set_size(0, 0);
    send("x");
    ASSERT_TRUE(read_until("size 80x25\r\n"));
    send("x");
    EXPECT_EQ(wait_child(), 0);
}

// Opened on the main screen, the terminal shows the alternate one only when
// asked; leaving then finds the main screen already shown.
TEST_F(PtyTest, OpenedOnTheMainScreen) {
    run_child([] {
        Terminal* t = real_terminal_open(false);
        if (!t) _exit(81);
        say(t, "console\r\n");
        read_bytes(t, 1);
        if (!real_terminal_set_screen(true)) _exit(82);
        say(t, "editor\r\n");
        read_bytes(t, 1);
        if (!real_terminal_set_screen(false)) _exit(83);
        real_terminal_restore();
        _exit(0);
    });
    ASSERT_TRUE(read_until(std::string(PASTE_ON) + "console\r\n"));
    EXPECT_EQ(output.find(ENTER), std::string::npos);
    expect_raw();
    send("x");
    ASSERT_TRUE(read_until(std::string(ENTER) + "editor\r\n"));
    send("y");
    ASSERT_TRUE(read_until(std::string(LEAVE) + PASTE_OFF));
    EXPECT_EQ(wait_child(), 0);
    expect_cooked();
}

// The mode switches wait for the next output, but never past a wait for
// input: the user always sees the screen the editor is on.
TEST_F(PtyTest, HeldSwitchesGoOutBeforeAWait) {
    run_child([] {
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        // Output held the same way keeps its place among the switches.
        const char held[] = "held\r\n";
        if (!real_terminal_hold_output(reinterpret_cast<const uint8_t*>(held), sizeof held - 1)) _exit(84);
        read_bytes(t, 1);
        if (!real_terminal_set_screen(false)) _exit(82);
        read_bytes(t, 1);
        if (!real_terminal_set_screen(true)) _exit(83);
        say(t, "back\r\n");
        read_bytes(t, 1);
        const char last[] = "bye\r\n";
        if (!real_terminal_hold_output(reinterpret_cast<const uint8_t*>(last), sizeof last - 1)) _exit(85);
        real_terminal_restore();
        _exit(0);
    });
    ASSERT_TRUE(read_until(std::string(ENTER) + PASTE_ON + "held\r\n"));
    send("x");
    ASSERT_TRUE(read_until(LEAVE));
    send("y");
    ASSERT_TRUE(read_until(std::string(ENTER) + "back\r\n"));
    send("z");
    ASSERT_TRUE(read_until(std::string("bye\r\n") + PASTE_OFF + LEAVE));
    EXPECT_EQ(wait_child(), 0);
}

// Standard input taken from elsewhere: the controlling terminal is opened.
TEST_F(PtyTest, RedirectedInputStillFindsTheTerminal) {
    run_child([] {
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, STDIN_FILENO) < 0) _exit(80);
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        say(t, "found\r\n");
        read_bytes(t, 1);
        real_terminal_restore();
        _exit(0);
    });
    ASSERT_TRUE(read_until("found\r\n"));
    expect_raw();
    send("x");
    EXPECT_EQ(wait_child(), 0);
    expect_cooked();
}

// A resize while a command has the terminal reaches the editor as no
// signal: coming back asks the size again.
TEST_F(PtyTest, ResumeAsksTheSizeAgain) {
    set_size(100, 30);
    run_child([] {
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        int columns = 0, rows = 0;
        t->get_size(t, &columns, &rows);
        if (columns != 100 || rows != 30) _exit(82);
        struct sigaction ignore = {}, kept = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGWINCH, &ignore, &kept);
        if (!real_terminal_suspend()) _exit(83);
        say(t, "suspended\r\n");
        read_bytes(t, 2);  // "x\n" after the resize
        sigaction(SIGWINCH, &kept, nullptr);
        if (!real_terminal_resume()) _exit(84);
        t->get_size(t, &columns, &rows);
        if (columns != 120 || rows != 40) _exit(85);
        real_terminal_restore();
        _exit(0);
    });
    ASSERT_TRUE(read_until("suspended"));
    set_size(120, 40);
    send("x\n");
    EXPECT_EQ(wait_child(), 0);
}

TEST_F(PtyTest, SuspendAndResumeComeBackToTheStateFound) {
    run_child([] {
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        if (!real_terminal_suspend() || real_terminal_is_raw()) _exit(82);
        say(t, "suspended\r\n");
        read_bytes(t, 2);  // "x\n" in cooked mode: the line ends the read
        if (!real_terminal_resume() || !real_terminal_is_raw()) _exit(83);
        say(t, "resumed\r\n");
        // The console screen: main screen in raw mode; suspend keeps it.
        if (!real_terminal_set_screen(false)) _exit(84);
        say(t, "console\r\n");
        read_bytes(t, 1);
        if (!real_terminal_suspend() || !real_terminal_resume()) _exit(85);
        say(t, "still console\r\n");
        read_bytes(t, 1);
        real_terminal_restore();
        _exit(0);
    });
    ASSERT_TRUE(read_until(std::string(ENTER) + PASTE_ON));
    ASSERT_TRUE(read_until(std::string(PASTE_OFF) + LEAVE + "suspended"));  // cooked output: "\r\r\n"
    expect_cooked();
    send("x\n");
    ASSERT_TRUE(read_until(std::string(ENTER) + PASTE_ON + "resumed\r\n"));
    expect_raw();
    // The console screen in raw mode keeps pasting on.
    ASSERT_TRUE(read_until(std::string(LEAVE) + "console\r\n"));
    expect_raw();
    send("y");
    // A shell command on the console: off while cooked, on again after.
    ASSERT_TRUE(read_until(std::string(PASTE_OFF) + PASTE_ON + "still console\r\n"));
    // No enter string in between: the console screen stayed.
    EXPECT_EQ(output.find(ENTER, output.find("console\r\n")), std::string::npos);
    send("z");
    ASSERT_TRUE(read_until(PASTE_OFF));
    EXPECT_EQ(wait_child(), 0);
    expect_cooked();
}

TEST_F(PtyTest, StopGivesPastingBackAndContinuingTakesItAgain) {
    run_child([] {
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        say(t, "ready\r\n");
        // The child leads its own session, so the stop itself is dropped
        // (an orphaned group) and the continue follows at once.
        raise(SIGTSTP);
        if (!real_terminal_is_raw()) _exit(82);
        say(t, "back\r\n");
        real_terminal_restore();
        _exit(0);
    });
    ASSERT_TRUE(read_until(std::string(ENTER) + PASTE_ON + "ready\r\n"));
    ASSERT_TRUE(read_until(std::string(PASTE_OFF) + LEAVE + ENTER + PASTE_ON + "back\r\n"));
    ASSERT_TRUE(read_until(std::string(PASTE_OFF) + LEAVE));
    EXPECT_EQ(wait_child(), 0);
}

TEST_F(PtyTest, FatalSignalRestoresAndEndsByTheSignal) {
    run_child([] {
        if (!real_terminal_set_sequences("<enter>", "<leave>")) _exit(87);
        std::string too_long(TERMINAL_SEQUENCE_MAX, 'x');
        if (real_terminal_set_sequences(too_long.c_str(), "")) _exit(86);
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        say(t, "crashing\r\n");
        raise(SIGSEGV);
        _exit(82);
    });
    ASSERT_TRUE(read_until(std::string("<enter>") + PASTE_ON + "crashing\r\n"));
    ASSERT_TRUE(read_until(std::string(PASTE_OFF) + "<leave>"));
    EXPECT_EQ(wait_child(), 1000 + SIGSEGV);
    expect_cooked();
}

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty names
// the locale, as for the C library.
TEST_F(PtyTest, Utf8FlagFollowsTheLocale) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    } cases[] = {
        {"C.UTF-8", nullptr, nullptr, true}, {"C", nullptr, nullptr, false},
        {"POSIX", nullptr, nullptr, false},  {"en_US", nullptr, nullptr, false},
        {"", "C", "C.UTF-8", false},         {"", "", "C.UTF-8", true},
        {nullptr, "C.UTF-8", "C", true},
    };
    for (const auto& c : cases) {
        run_child([&c] {
            const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
            const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
            for (int i = 0; i < 3; ++i) {
                if (values[i]) setenv(names[i], values[i], 1);
                else unsetenv(names[i]);
            }
            Terminal* t = real_terminal_open();
            if (!t) _exit(81);
            if (t->utf8 != c.utf8) _exit(82);
            // The library's own character classes stay in the C locale.
            const char* now = setlocale(LC_CTYPE, nullptr);
            if (!now || strcmp(now, "C") != 0) _exit(83);
            real_terminal_restore();
            _exit(0);
        });
        EXPECT_EQ(wait_child(), 0) << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
                                   << (c.lang ? c.lang : "-");
    }
}

// The codeset is read off the name, as the C library normalises it; only a
// name without one needs the locale files.
TEST(LocaleName, CodesetComesFromTheName) {
    struct Case {
        const char* name;
        LocaleCodeset codeset;
    } cases[] = {
        {"C.UTF-8", LocaleCodeset::utf8},          {"en_US.utf8", LocaleCodeset::utf8},
        {"de_DE.Utf-8", LocaleCodeset::utf8},      {"sr_RS.UTF-8@latin", LocaleCodeset::utf8},
        {"de_DE.ISO-8859-1", LocaleCodeset::other}, {"ja_JP.eucJP", LocaleCodeset::other},
        {"en_US.UTF-8-MAC-FOO-BAR-BAZ", LocaleCodeset::other}, {"C", LocaleCodeset::other},
        {"POSIX", LocaleCodeset::other},           {"", LocaleCodeset::other},
        {nullptr, LocaleCodeset::other},           {"en_US", LocaleCodeset::unknown},
        {"de_DE@euro", LocaleCodeset::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locale_name_codeset(c.name), c.codeset) << (c.name ? c.name : "(unset)");
}

TEST_F(PtyTest, HangUpEndsTheInput) {
    run_child([] {
        Terminal* t = real_terminal_open();
        if (!t) _exit(81);
        say(t, "ready\r\n");
        uint8_t buffer[8];
        for (int i = 0; i < 1000; ++i) {
            // The hang-up signal may wake the read with 0 before the end of input shows as -1, so
            // the child keeps reading.
            int n = t->read_input(t, buffer, sizeof buffer, 10000);
            if (n < 0) {
                // The end of input can be seen before the signal that comes
                // with it is delivered.
                for (int wait = 0; wait < 1000 && hangup_signal() == 0; ++wait) usleep(1000);
                _exit(hangup_signal() == SIGHUP ? 0 : 83);
            }
        }
        _exit(84);
    });
    ASSERT_TRUE(read_until("ready\r\n"));
    // This closes the last master descriptor, which hangs up the line: the child gets SIGHUP and
    // its input ends.
    close(master);
    master = -1;
    EXPECT_EQ(wait_child(), 0);
}

}  // namespace
