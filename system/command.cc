/*
 * Runs one command line in a forked interpreter and reduces the wait status to a single number.
 * run_command chooses the interpreter, suspends the real terminal, forks and waits, then undoes
 * its preparations in reverse order. The child writes to the inherited standard files, or to a
 * descriptor that the active terminal supplies.
 */
#include "system/command.hh"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/real_terminal.hh"
#include "system/signals.hh"

namespace {

// An empty value counts as unset, so COMSPEC="" falls through to SHELL.
const char* non_empty_env(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

// In the child: async-signal-safe calls only (the parent may hold locks).
[[noreturn]] void exec_interpreter(const char* interpreter, const char* line, int input, int output) {
    reset_signals_for_child();
    if (output >= 0) {
        // The duplicates made by dup2 stay open across exec, although input itself was opened
        // close-on-exec.
        if (input >= 0) dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
    }
    char* argv[4];
    argv[0] = const_cast<char*>(interpreter);
    if (*line) {
        argv[1] = const_cast<char*>("-c");
        argv[2] = const_cast<char*>(line);
        argv[3] = nullptr;
    } else {
        argv[1] = nullptr;
    }
    // A bare name is looked up along PATH, as a shell would.
    if (strchr(interpreter, '/')) execv(interpreter, argv);
    else execvp(interpreter, argv);
    static const char prefix[] = "quorvane: cannot run the command interpreter ";
    ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = write(STDERR_FILENO, interpreter, strlen(interpreter));
    ignored = write(STDERR_FILENO, "\r\n", 2);
    (void)ignored;
    // Reached only when exec has failed. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, which exit would run and flush a second time.
    _exit(127);
}

}  // namespace

const char* command_interpreter() {
    if (const char* comspec = non_empty_env("COMSPEC")) return comspec;
    if (const char* shell = non_empty_env("SHELL")) return shell;
    return "/bin/sh";
}

int run_command(const char* line) {
    if (line == nullptr) line = "";
    const char* interpreter = command_interpreter();
    bool suspended = real_terminal_suspend();
    // A terminal that is not the process's own (the test terminal) takes
    // the output itself.
    Terminal* terminal = active_terminal;
    const bool captured = terminal != nullptr && terminal->command_output != nullptr;
    const int output = captured ? terminal->command_output(terminal) : -1;
    const int input = output >= 0 ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    ignore_interactive_signals(true);
    int result = COMMAND_NOT_STARTED;
    // A capturing terminal that gives no descriptor starts no process: child becomes -1, both
    // branches are skipped and COMMAND_NOT_STARTED stands.
    pid_t child = captured && output < 0 ? -1 : fork();
    if (child == 0) exec_interpreter(interpreter, line, input, output);
    if (child > 0) {
        int status = 0;
        pid_t done;
        do {
            // A signal handler can interrupt the wait; without the retry the child's status would
            // be lost.
            done = waitpid(child, &status, 0);
        } while (done < 0 && errno == EINTR);
        if (done == child) {
            // Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
            if (WIFEXITED(status)) result = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) result = COMMAND_KILLED_BASE + WTERMSIG(status);
        }
    }
    ignore_interactive_signals(false);
    if (input >= 0) close(input);
    if (captured && output >= 0 && terminal->command_done) terminal->command_done(terminal, output);
    else if (output >= 0) close(output);
    if (suspended) {
        bool resumed = real_terminal_resume();
        (void)resumed;  // a terminal that is gone shows up at the next read
    }
    return result;
}
