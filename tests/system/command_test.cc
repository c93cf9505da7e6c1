/*
 * Runs command lines through an interpreter picked from the environment and checks what reaches it
 * and what comes back. Some tests point COMSPEC or SHELL at a recorder script, run a line and read
 * back the arguments the script received; others unset both variables so that /bin/sh really runs
 * the line and its ending can be compared. Both variables belong to the whole process, so the
 * fixture saves them before a test changes them and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "system/command.hh"

namespace {

// A temporary directory with an interpreter stand-in that writes its
// arguments, one "[arg]" per line after "argc=N", into args.txt; COMSPEC and
// SHELL are put back afterwards.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the first step that can fail: TearDown runs even when an ASSERT leaves
        // SetUp early, and would then unset variables that had been set.
        save("COMSPEC", &comspec);
        save("SHELL", &shell);
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/quorvane-cmd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        recorder = dir + "/recorder";
        std::ofstream script(recorder);
        script << "#!/bin/sh\n"
                  "{ echo \"argc=$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \""
               << dir << "/args.txt\"\n";
        // Closed before use, because the text must be on disk and Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        ASSERT_EQ(chmod(recorder.c_str(), 0700), 0);
    }
    void TearDown() override {
        restore("COMSPEC", comspec);
        restore("SHELL", shell);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void save(const char* name, std::optional<std::string>* into) {
        // An unset variable leaves the optional empty, which restore tells apart from a variable
        // set to "".
        if (const char* value = getenv(name)) *into = value;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    std::string recorded() {
        std::ifstream in(dir + "/args.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::optional<std::string> comspec, shell;
    std::string dir, recorder;
};

TEST_F(CommandTest, InterpreterIsComspecThenShellThenBinSh) {
    setenv("COMSPEC", "/x/comspec", 1);
    setenv("SHELL", "/x/shell", 1);
    EXPECT_STREQ(command_interpreter(), "/x/comspec");
    // An empty COMSPEC counts as unset, so the choice falls through to SHELL.
    setenv("COMSPEC", "", 1);
    EXPECT_STREQ(command_interpreter(), "/x/shell");
    unsetenv("COMSPEC");
    EXPECT_STREQ(command_interpreter(), "/x/shell");
    unsetenv("SHELL");
    EXPECT_STREQ(command_interpreter(), "/bin/sh");
}

TEST_F(CommandTest, LineReachesTheInterpreterAsOneArgument) {
    // Double spaces, quotes, $HOME and backquotes would all change if the line were split or
    // expanded on the way.
    const char* line = "echo \"a  b\" 'c'; touch pasted $HOME `id` && exit 3";
    setenv("COMSPEC", recorder.c_str(), 1);
    unsetenv("SHELL");
    EXPECT_EQ(run_command(line), 0);
    EXPECT_EQ(recorded(), "argc=2\n[-c]\n[" + std::string(line) + "]\n");
    EXPECT_NE(access("pasted", F_OK), 0);

    // Through SHELL when COMSPEC is not set.
    unsetenv("COMSPEC");
    setenv("SHELL", recorder.c_str(), 1);
    EXPECT_EQ(run_command("x ; y"), 0);
    EXPECT_EQ(recorded(), "argc=2\n[-c]\n[x ; y]\n");
}

TEST_F(CommandTest, EmptyLineStartsTheInterpreterItself) {
    setenv("COMSPEC", recorder.c_str(), 1);
    // No -c is passed here, hence a count of 0.
    EXPECT_EQ(run_command(""), 0);
    EXPECT_EQ(recorded(), "argc=0\n");
}

TEST_F(CommandTest, StatusOfTheCommand) {
    unsetenv("COMSPEC");
    unsetenv("SHELL");
    std::string out = dir + "/out.txt";
    EXPECT_EQ(run_command(("printf '%s' \"a;b c\" > '" + out + "'").c_str()), 0);
    std::ifstream in(out);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "a;b c");
    EXPECT_EQ(run_command("exit 7"), 7);
    // $$ is the interpreter's own process, so the signal ends the interpreter itself.
    EXPECT_EQ(run_command("kill -TERM $$"), COMMAND_KILLED_BASE + SIGTERM);
    setenv("COMSPEC", (dir + "/no-such-interpreter").c_str(), 1);
    EXPECT_EQ(run_command("true"), 127);
}

TEST_F(CommandTest, InterruptIsForTheCommandNotTheEditor) {
    // The parent ignores SIGINT while the command runs; the command itself
    // starts with the default action, so it dies of it.
    unsetenv("COMSPEC");
    unsetenv("SHELL");
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
    // The first kill goes to the parent, which survives only while it ignores SIGINT.
    EXPECT_EQ(run_command("kill -INT $PPID; kill -INT $$; exit 0"), COMMAND_KILLED_BASE + SIGINT);
    struct sigaction after;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
