// The shipped help file on a real terminal: the built program finds it in
// the build tree, and a program installed into a prefix finds it in the
// prefix's data directory; F1 shows it and PgDn pages it.  The install also
// puts the manual page where man finds it, and the page renders without
// warnings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

// The lines of the shipped help file.
std::vector<std::string> help_lines() {
    std::ifstream in(QUORVANE_SOURCE_DIR "/data/quorvane.hlp");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string rtrim(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// True when screen rows 0..3 show help lines `first`..`first + 3` (1-based).
bool shows_page(const std::vector<std::string>& rows, const std::vector<std::string>& lines,
                size_t first) {
    if (rows.size() < 4 || lines.size() < first + 3) return false;
    for (size_t r = 0; r < 4; ++r)
        if (rtrim(rows[r]) != rtrim(lines[first - 1 + r].substr(0, 80))) return false;
    return true;
}

// Runs `program` in a directory without a help file, with a PATH that holds
// none either, and pages the help: F1, PgDn, Esc.
void page_the_shipped_help(const std::string& program) {
    const std::vector<std::string> lines = help_lines();
    ASSERT_GT(lines.size(), 60u);
    TmuxHarness tmux;
    std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << "first line\n";
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}, {"PATH", "/usr/bin:/bin"}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({program, "notes.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("F1"));
    ASSERT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) {
        return shows_page(rows, lines, 1) && text_at(rows[24], 0, "ESC to exit    PgUp    PgDn");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("NPage"));
    // A page is the 24 rows above the status row.
    ASSERT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) {
        return shows_page(rows, lines, 25);
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Escape"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        return rows.size() == 25 && rows[0] == "first line" && rows[24].find("notes.txt") != std::string::npos;
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

TEST(ShippedHelp, TheBuiltProgramShowsAndPagesIt) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    page_the_shipped_help(QUORVANE_BINARY);
}

// A help file the user may not read is reported as such (the load's
// message), never as a lack of memory, and the editor goes on.  Run as an
// ordinary user: root reads any file.
TEST(ShippedHelp, AnUnreadableHelpFileIsReportedAsUnreadable) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the editor as another user (setpriv)";
    if (access("/usr/bin/setpriv", X_OK) != 0 && access("/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is not installed";
    TmuxHarness tmux;
    const std::string t = tmux.temp_dir();
    ASSERT_EQ(chmod(t.c_str(), 0777), 0);
    std::ofstream(t + "/notes.txt", std::ios::binary) << "first line\n";
    std::ofstream(t + "/quorvane.hlp", std::ios::binary) << "one\ntwo\nthree\n";
    ASSERT_EQ(chmod((t + "/notes.txt").c_str(), 0666), 0);
    ASSERT_EQ(chmod((t + "/quorvane.hlp").c_str(), 0600), 0);
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", t + "/ini"}, {"HOME", t}};
    options.directory = t;
    ASSERT_TRUE(tmux.start_program({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    QUORVANE_BINARY, "notes.txt"},
                                   options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("F1"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        return rows.size() == 25 && text_at(rows[24], 0, "error reading file (Permission denied)") &&
               rows[0] == "first line";
    })) << tmux.screen_text();
    EXPECT_EQ(tmux.screen_text().find("Not Enough Memory"), std::string::npos);
    // The editor is as it was: the file's screen takes keys.
    ASSERT_TRUE(tmux.send_text("x"));
    EXPECT_TRUE(tmux.wait_for("xfirst line")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

// The output of a shell command line (standard error too) and its status.
int run(const std::string& command, std::string* output) {
    output->clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(ShippedHelp, InstallPutsProgramHelpAndManualWhereTheyAreFound) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness scratch;  // only for its temporary directory
    const std::string prefix = scratch.temp_dir() + "/prefix";
    std::string output;
    ASSERT_EQ(run("'" CMAKE_COMMAND "' --install '" QUORVANE_BUILD_DIR "' --prefix '" + prefix + "'",
                  &output),
              0)
        << output;
    EXPECT_TRUE(is_file(prefix + "/bin/quorvane"));
    EXPECT_TRUE(is_file(prefix + "/share/quorvane/quorvane.hlp"));
    const std::string page = prefix + "/share/man/man1/quorvane.1";
    ASSERT_TRUE(is_file(page));

    if (run("command -v man", &output) != 0) {
        ADD_FAILURE() << "man is not installed (make deps installs it)";
    } else {
        // man finds the page through the prefix's manual directory.
        ASSERT_EQ(run("MANPATH='" + prefix + "/share/man' man -w quorvane", &output), 0) << output;
        EXPECT_EQ(output, page + "\n");
        // And renders it without a warning.
        ASSERT_EQ(run("MANWIDTH=80 man --warnings -l '" + page + "' >/dev/null", &output), 0);
        EXPECT_EQ(output, "");
        ASSERT_EQ(run("MANWIDTH=80 man -l '" + page + "'", &output), 0);
        for (const char* section : {"SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "SIGNALS"})
            EXPECT_NE(output.find(section), std::string::npos) << section;
        for (const char* word : {"QUORVANE_INI", "XDG_CONFIG_HOME", "ESCDELAY", "PCVMM", "TMPDIR", "COMSPEC",
                                 "NAME.save", "NAME.bak", ".VMM", "--version"})
            EXPECT_NE(output.find(word), std::string::npos) << word;
    }

    page_the_shipped_help(prefix + "/bin/quorvane");
}

}  // namespace
