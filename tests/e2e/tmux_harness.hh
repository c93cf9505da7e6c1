// Real-terminal test harness: runs a command in a detached tmux session of
// its own (private server socket in a temporary directory, a clean
// configuration), sends keys as a user's terminal would, and reads back the
// screen, the exit status and the terminal modes after the program ended.
//
// Every wait polls with a generous timeout and returns false on timeout;
// nothing relies on a fixed sleep.  The destructor kills the server and
// removes the temporary directory.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// True when `row` holds `text` starting at `column`.  Checked at the column,
// never searched for: a temporary directory's random name may hold it too.
inline bool text_at(const std::string& row, size_t column, const std::string& text) {
    return row.size() >= column + text.size() && row.compare(column, text.size(), text) == 0;
}

// A captured row with one character per cell: every UTF-8 glyph (the box
// lines, the arrow of the status fields) becomes "#", so columns count.
inline std::string cells(const std::string& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        auto byte = static_cast<unsigned char>(row[i]);
        if (byte < 0x80) out += row[i];
        else if ((byte & 0xC0) != 0x80) out += '#';
    }
    return out;
}

// `text` at `column` of row `row`, counted in cells.
inline bool cell_text(const std::vector<std::string>& rows, size_t row, size_t column, const std::string& text) {
    return rows.size() > row && text_at(cells(rows[row]), column, text);
}

class TmuxHarness {
public:
    struct Options {
        int columns = 80;
        int rows = 25;
        std::string term = "xterm-256color";
        // Extra environment for the command (name, value).
        std::vector<std::pair<std::string, std::string>> environment;
        // Working directory; empty: the harness's temporary directory.
        std::string directory;
        // start_program: the wrapper runs the program as a job of its own
        // (a process group in the terminal's foreground), as an
        // interactive shell does, so that Ctl-C reaches the program's
        // group and not the wrapper.
        bool job_control = false;
    };

    // True when a tmux client can be run.
    static bool available();

    TmuxHarness();
    ~TmuxHarness();
    TmuxHarness(const TmuxHarness&) = delete;
    TmuxHarness& operator=(const TmuxHarness&) = delete;

    // A directory of this harness (removed with it), for files of the test.
    const std::string& temp_dir() const { return temp_dir_; }

    // Starts a shell command line (run by /bin/sh -c) in a new session.
    bool start(const std::string& shell_command, const Options& options);
    // Starts a program with its arguments.  The program runs inside a
    // wrapper that first prints `main_screen_marker()` on the main screen,
    // records the program's pid, and after it ends writes its status ($?:
    // 128 + n when signal n ended it) and `stty -a` of the terminal into
    // files.  Use program_pid(), wait_program_end(), program_status() and
    // terminal_modes_after() with it.
    bool start_program(const std::vector<std::string>& argv, const Options& options);
    static const char* main_screen_marker() { return "MAIN-SCREEN-BEFORE-THE-PROGRAM"; }

    // Keys.  send_text types literal text; send_bytes sends raw bytes
    // exactly (escape sequences, control characters, bytes >= 0x80);
    // send_key sends tmux key names ("Enter", "Escape", "F1", "C-x", "Up").
    bool send_text(const std::string& text);
    bool send_bytes(const std::string& bytes);
    bool send_key(const std::string& key_name);

    // The visible screen, one string per row (trailing blanks trimmed),
    // always `rows` of them.  `attributes`: with SGR sequences (-e).
    // `with_history`: the scrolled-off lines first.
    std::vector<std::string> capture(bool attributes = false, bool with_history = false);
    // The screen rows joined with "\n".
    std::string screen_text(bool with_history = false);

    // Polls until the screen contains `text` (or `done` holds).
    bool wait_for(const std::string& text, int timeout_ms = 10000);
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                    int timeout_ms = 10000);

    // The pane's process (the shell of start / the wrapper of start_program).
    int pane_pid();
    bool pane_dead();
    // Polls until the pane's process ended.
    bool wait_exit(int timeout_ms = 10000);
    // The pane's exit status, or -1 while alive / when ended by a signal.
    int exit_status();
    // The signal that ended the pane's process, or 0.
    int exit_signal();

    // start_program only: the program's pid (waits for the wrapper to
    // record it; -1 on timeout), its end, its $? and the terminal modes
    // afterwards (the `stty -a` text, empty when not written).
    int program_pid(int timeout_ms = 10000);
    bool wait_program_end(int timeout_ms = 10000);
    int program_status();
    std::string terminal_modes_after();
    // True when the `stty -a` text shows `mode` on (the word without "-").
    static bool mode_on(const std::string& stty_text, const std::string& mode);

    // `stty -a` of the pane's terminal now, read from outside (the modes
    // the running program has set).
    std::string terminal_modes_now();

    // Runs `stty <arguments>` on the pane's terminal from outside.
    bool set_terminal_modes(const std::vector<std::string>& arguments);

    // Sends a signal to the program (start_program) or the pane's process.
    bool kill_program(int signal_number);
    // Resizes the window (the program sees SIGWINCH).
    bool resize(int columns, int rows);

    // Runs tmux on this harness's server with the given arguments; returns
    // its exit status and puts its standard output into `output`.
    int tmux(const std::vector<std::string>& arguments, std::string* output = nullptr);

    // Reads a file (empty when missing).
    static std::string read_file(const std::string& path);
    // Quotes a word for /bin/sh.
    static std::string shell_quote(const std::string& word);

private:
    std::string display(const std::string& format);

    std::string temp_dir_;
    std::string socket_;
    std::string config_;
    int rows_ = 25;
    bool started_ = false;
};
