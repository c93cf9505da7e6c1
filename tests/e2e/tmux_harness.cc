/*
 * Drives a program inside a private tmux server so that a test can type at it and read back its
 * screen. Requests to tmux run as short-lived child processes through run_capture, and the class
 * keeps little more than the paths in its temporary directory, the started flag and the row count.
 * Control goes from a start call, through sending keys and polling captures until a condition
 * holds, to waiting for the end and reading the results. A program begun with start_program leaves
 * its pid, exit status and terminal modes as files in that directory, which the later calls read.
 */
#include "e2e/tmux_harness.hh"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr int POLL_MS = 25;

// Runs argv with stdout captured; returns the exit status (-1: not run).
int run_capture(const std::vector<std::string>& argv, std::string* output) {
    int out_pipe[2];
    if (pipe(out_pipe) != 0) return -1;
    pid_t child = fork();
    if (child < 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return -1;
    }
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        // tmux uses this variable to tell that it runs inside a session, so it is cleared for test
        // runs launched from a tmux window.
        unsetenv("TMUX");
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec failed. 127 is the shell's code for a command not found, and
        // _exit keeps the child from flushing stdio buffers copied from the parent.
        _exit(127);
    }
    // The parent has to drop its own write end, or the read loop would never see end of file.
    close(out_pipe[1]);
    std::string text;
    char buffer[4096];
    // The pipe is drained before waitpid: a child with more output than the pipe holds would
    // otherwise block in write while the parent waits for it.
    for (;;) {
        ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(out_pipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = text;
    // A child ended by a signal gives -1 too, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS)); }

// The condition is tested before the deadline, so it runs at least once even with a zero timeout,
// and once more after the last sleep. A slow condition is not interrupted and can overrun the
// timeout.
template <typename Condition>
bool poll_until(Condition done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pause_briefly();
    }
}

void remove_tree(const std::string& path) {
    std::string ignored;
    run_capture({"rm", "-rf", path}, &ignored);
}

std::string hex_bytes(const std::string& bytes) {
    std::string out;
    char part[4];
    // The unsigned type matters: byte 0xe2 in a signed char would be widened to a negative int and
    // print as ffffffe2 instead of e2.
    for (unsigned char c : bytes) {
        snprintf(part, sizeof part, "%02x", c);
        out += part;
    }
    return out;
}

}  // namespace

bool TmuxHarness::available() {
    std::string ignored;
    return run_capture({"tmux", "-V"}, &ignored) == 0;
}

TmuxHarness::TmuxHarness() {
    // The socket path must stay short (sockaddr_un), so /tmp is used.
    char pattern[] = "/tmp/quorvane-e2e-XXXXXX";
    // On failure temp_dir_ stays empty, which makes start refuse to run and the destructor remove
    // nothing.
    if (mkdtemp(pattern)) temp_dir_ = pattern;
    socket_ = temp_dir_ + "/tmux.sock";
    config_ = temp_dir_ + "/tmux.conf";
    std::ofstream config(config_);
    // remain-on-exit keeps the pane after its command ends, so the last screen and the exit
    // details can still be read. Without a status line the pane gets every row, and a zero
    // escape-time passes a lone Escape on without delay.
    config << "set -g remain-on-exit on\n"
              "set -g status off\n"
              "set -g history-limit 2000\n"
              "set -g escape-time 0\n";
}

TmuxHarness::~TmuxHarness() {
    // The server goes first, since its socket lives in the directory removed next.
    if (started_) tmux({"kill-server"});
    if (!temp_dir_.empty()) remove_tree(temp_dir_);
}

int TmuxHarness::tmux(const std::vector<std::string>& arguments, std::string* output) {
    std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", config_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_capture(argv, output);
}

std::string TmuxHarness::shell_quote(const std::string& word) {
    std::string quoted;
    quoted.reserve(word.size() + 2);
    quoted.push_back('\'');
    for (char c : word) {
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') quoted.append("'\\''");
        else quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

bool TmuxHarness::start(const std::string& shell_command, const Options& options) {
    // One session per harness. A failed start leaves started_ false, so it may be tried again.
    if (temp_dir_.empty() || started_) return false;
    rows_ = options.rows;
    std::string command = "exec env TERM=" + shell_quote(options.term);
    for (const auto& [name, value] : options.environment) {
        command.append(" ");
        command.append(shell_quote(name + "=" + value));
    }
    // The command passes through two shells, the one tmux uses and this /bin/sh, hence the second
    // quoting of text that may already hold quoted words.
    command.append(" /bin/sh -c ");
    command.append(shell_quote(shell_command));
    std::string directory = options.directory.empty() ? temp_dir_ : options.directory;
    int status = tmux({"new-session", "-d", "-s", "main", "-c", directory, "-x",
                       std::to_string(options.columns), "-y", std::to_string(options.rows),
                       command});
    started_ = status == 0;
    return started_;
}

bool TmuxHarness::start_program(const std::vector<std::string>& argv, const Options& options) {
    std::string program;
    for (const auto& word : argv) {
        if (!program.empty()) program.push_back(' ');
        program.append(shell_quote(word));
    }
    // The names are quoted before the script is put together. A suffix written after the closing
    // quote still joins the same shell word, as in '/dir/program.status'.tmp.
    const std::string pid_file = shell_quote(temp_dir_ + "/program.pid");
    const std::string status_file = shell_quote(temp_dir_ + "/program.status");
    const std::string modes_file = shell_quote(temp_dir_ + "/program.stty");
    // The inner shell records its pid and becomes the program (exec), so
    // the recorded pid is the program's.  Status and modes are written to
    // temporary names and renamed, so a reader never sees half a file.
    std::string script = std::string(options.job_control ? "set -m; " : "") + "printf '%s\\n' " +
                         std::string(main_screen_marker()) +
                         "; /bin/sh -c 'echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; shift; exec \"$@\"'"
                         " wrapper " + pid_file + " " + program +
                         "; status=$?; stty -a > " + modes_file + ".tmp 2>&1; mv " + modes_file +
                         ".tmp " + modes_file + "; echo $status > " + status_file +
                         ".tmp; mv " + status_file + ".tmp " + status_file;
    // The script saves $? before stty can overwrite it and renames the status file last, so once
    // that file exists the modes file has been dealt with too. A program killed by signal n shows
    // up as 128 + n, as the shell reports it.
    return start(script, options);
}

// As bytes: tmux would take a trailing ";" of a literal argument for its
// own command separator and drop it.
bool TmuxHarness::send_text(const std::string& text) { return send_bytes(text); }

bool TmuxHarness::send_bytes(const std::string& bytes) {
    if (bytes.empty()) return true;
    std::vector<std::string> arguments = {"send-keys", "-t", "main", "-H"};
    std::string hex = hex_bytes(bytes);
    // Two hex digits make one argument, so Escape, x, n is sent as 1b 78 6e.
    for (size_t i = 0; i < hex.size(); i += 2) arguments.push_back(hex.substr(i, 2));
    return tmux(arguments) == 0;
}

// The name is left for tmux to interpret, such as Enter, F10 or S-F1; literal text belongs in
// send_text.
bool TmuxHarness::send_key(const std::string& key_name) {
    return tmux({"send-keys", "-t", "main", key_name}) == 0;
}

std::vector<std::string> TmuxHarness::capture(bool attributes, bool with_history) {
    std::vector<std::string> arguments = {"capture-pane", "-p", "-t", "main"};
    if (attributes) arguments.push_back("-e");
    if (with_history) {
        arguments.push_back("-S");
        arguments.push_back("-");
    }
    std::string output;
    std::vector<std::string> rows;
    // A failed capture yields blank rows rather than an empty vector, so conditions that index a
    // row stay in range while polling.
    if (tmux(arguments, &output) != 0) return std::vector<std::string>(static_cast<size_t>(rows_));
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    // Without history the result has exactly rows_ entries; with history the length varies.
    if (!with_history) rows.resize(static_cast<size_t>(rows_));
    return rows;
}

std::string TmuxHarness::screen_text(bool with_history) {
    std::string text;
    for (const auto& row : capture(false, with_history)) text += row + "\n";
    return text;
}

bool TmuxHarness::wait_for(const std::string& text, int timeout_ms) {
    // Rows are joined with newlines, so text that wraps onto a second row is not found.
    return poll_until([&] { return screen_text().find(text) != std::string::npos; }, timeout_ms);
}

bool TmuxHarness::wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                             int timeout_ms) {
    return poll_until([&] { return done(capture()); }, timeout_ms);
}

std::string TmuxHarness::display(const std::string& format) {
    std::string output;
    // A failed call and an empty value both come back as an empty string, which the callers turn
    // into their own default.
    if (tmux({"display-message", "-p", "-t", "main", format}, &output) != 0) return "";
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

int TmuxHarness::pane_pid() {
    std::string pid = display("#{pane_pid}");
    return pid.empty() ? -1 : atoi(pid.c_str());
}

bool TmuxHarness::pane_dead() { return display("#{pane_dead}") == "1"; }

bool TmuxHarness::wait_exit(int timeout_ms) {
    return poll_until([&] { return pane_dead(); }, timeout_ms);
}

// This is the status of the pane's own process, the outer shell; program_status gives that of a
// program run by start_program. It is -1 while the pane lives or when tmux reports no status.
int TmuxHarness::exit_status() {
    if (!pane_dead()) return -1;
    std::string status = display("#{pane_dead_status}");
    return status.empty() ? -1 : atoi(status.c_str());
}

int TmuxHarness::exit_signal() {
    if (!pane_dead()) return 0;
    std::string signal_number = display("#{pane_dead_signal}");
    return signal_number.empty() ? 0 : atoi(signal_number.c_str());
}

int TmuxHarness::program_pid(int timeout_ms) {
    std::string path = temp_dir_ + "/program.pid";
    int pid = -1;
    // The start call can return before the inner shell has written its pid, so the file is polled;
    // -1 means it did not appear in time.
    poll_until([&] {
        std::string text = read_file(path);
        if (!text.empty()) pid = atoi(text.c_str());
        return pid > 0;
    }, timeout_ms);
    return pid;
}

bool TmuxHarness::wait_program_end(int timeout_ms) {
    std::string path = temp_dir_ + "/program.status";
    // Existence is enough, because the file is renamed into place complete.
    return poll_until([&] { return access(path.c_str(), F_OK) == 0; }, timeout_ms);
}

int TmuxHarness::program_status() {
    std::string text = read_file(temp_dir_ + "/program.status");
    return text.empty() ? -1 : atoi(text.c_str());
}

std::string TmuxHarness::terminal_modes_after() { return read_file(temp_dir_ + "/program.stty"); }

std::string TmuxHarness::terminal_modes_now() {
    std::string tty = display("#{pane_tty}");
    std::string output;
    if (tty.empty() || run_capture({"stty", "-a", "-F", tty}, &output) != 0) return "";
    return output;
}

bool TmuxHarness::set_terminal_modes(const std::vector<std::string>& arguments) {
    std::string tty = display("#{pane_tty}");
    if (tty.empty()) return false;
    std::vector<std::string> argv = {"stty", "-F", tty};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string ignored;
    return run_capture(argv, &ignored) == 0;
}

bool TmuxHarness::mode_on(const std::string& stty_text, const std::string& mode) {
    std::string word;
    auto is_separator = [](char c) { return c == ' ' || c == ';' || c == '\n' || c == '\t'; };
    // The loop runs one step past the end so that the last word is compared as well. Whole words
    // are matched: "-echo" or "echoe" does not count as "echo".
    for (size_t i = 0; i <= stty_text.size(); ++i) {
        if (i == stty_text.size() || is_separator(stty_text[i])) {
            if (word == mode) return true;
            word.clear();
        } else {
            word += stty_text[i];
        }
    }
    return false;
}

bool TmuxHarness::kill_program(int signal_number) {
    std::string path = temp_dir_ + "/program.pid";
    // A session begun with plain start has no pid file, so the signal goes to the pane's process
    // instead.
    int pid = access(path.c_str(), F_OK) == 0 ? program_pid(1000) : pane_pid();
    return pid > 0 && kill(pid, signal_number) == 0;
}

bool TmuxHarness::resize(int columns, int rows) {
    bool ok = tmux({"resize-window", "-t", "main", "-x", std::to_string(columns), "-y",
                    std::to_string(rows)}) == 0;
    // capture sizes its result by rows_, so it changes only when tmux accepted the new size.
    if (ok) rows_ = rows;
    return ok;
}

std::string TmuxHarness::read_file(const std::string& path) {
    // Binary mode keeps CR LF pairs as they are. A file that cannot be opened reads as an empty
    // string, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
