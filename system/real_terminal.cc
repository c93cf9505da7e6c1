#include "system/real_terminal.hh"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "system/signals.hh"

namespace {

// Both hold the same descriptor when /dev/tty opens; they can differ only in the stdin and stdout
// fallback.
int in_fd = -1;
int out_fd = -1;
bool opened = false;
bool exit_hook_installed = false;
int open_error = 0;

struct termios saved_modes;
// Kept after enter_raw() so that resume and the continue hook can reapply raw mode without working
// it out again.
struct termios raw_modes;
volatile sig_atomic_t raw_on = 0;
volatile sig_atomic_t alternate_on = 0;

// State found by suspend, put back by resume.
bool suspended_raw = false;
bool suspended_alternate = false;

char enter_sequence[TERMINAL_SEQUENCE_MAX] = "\x1b[?1049h\x1b[H\x1b[2J";
char leave_sequence[TERMINAL_SEQUENCE_MAX] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?1049l";
size_t enter_length = strlen(enter_sequence);
size_t leave_length = strlen(leave_sequence);

Terminal record;

// Bracketed paste, on while raw mode is: the terminal then marks pasted
// text, which the key decoder types as text and never as keys.  Kept apart
// from the enter and leave strings, which callers may replace.
constexpr char paste_on_sequence[] = "\x1b[?2004h";
constexpr char paste_off_sequence[] = "\x1b[?2004l";
volatile sig_atomic_t paste_on = 0;

// write() until done; async-signal-safe.
bool write_all(const uint8_t* bytes, size_t count) {
    // A short write moves the pointer on: 10 bytes of which 4 were taken leave 6 to send from
    // bytes + 4.
    while (count > 0) {
        ssize_t n = write(out_fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The descriptor is non-blocking and its buffer is full. Waiting up to 100 ms for room
            // keeps the retry from spinning; the write is tried again whatever poll() answers.
            struct pollfd wait_out = {out_fd, POLLOUT, 0};
            poll(&wait_out, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

void send(const char* text, size_t length) {
    write_all(reinterpret_cast<const uint8_t*>(text), length);
}

// Mode switches (bracketed paste, the screen switch) show nothing by
// themselves, and some output is followed at once by more: they wait here
// and go out in one write with the next output, before the next wait for
// input, or when the terminal is given back.  Each write to a terminal
// wakes its reader, which costs far more than the bytes.  The signal-time
// handlers send theirs at once and never hold.
char held[2 * TERMINAL_SEQUENCE_MAX + 512];
volatile sig_atomic_t held_length = 0;
// Set while the editor itself changes or sends what is held.  A stop that
// gives the terminal back meanwhile leaves the held bytes to the editor,
// which sends them when it goes on: none is torn or sent twice.
volatile sig_atomic_t held_busy = 0;

void send_held() {
    if (held_length == 0) return;
    held_busy = 1;
    send(held, static_cast<size_t>(held_length));
    held_length = 0;
    held_busy = 0;
}

void hold(const char* text, size_t length) {
    held_busy = 1;
    size_t n = static_cast<size_t>(held_length);
    if (n + length > sizeof held) {
        send(held, n);
        n = 0;
    }
    memcpy(held + n, text, length);
    held_length = static_cast<sig_atomic_t>(n + length);
    held_busy = 0;
}

// `bytes` after what is held, in one write when the kernel takes it whole.
bool write_after_held(const uint8_t* bytes, size_t count) {
    if (held_length == 0) return write_all(bytes, count);
    held_busy = 1;
    const size_t first = static_cast<size_t>(held_length);
    struct iovec parts[2] = {{held, first}, {const_cast<uint8_t*>(bytes), count}};
    ssize_t n;
    do n = writev(out_fd, parts, 2); while (n < 0 && errno == EINTR);
    if (n < 0) n = 0;  // write_all below meets the error again, or waits
    size_t done = static_cast<size_t>(n);
    bool sent = true;
    if (done < first) {
        sent = write_all(reinterpret_cast<const uint8_t*>(held) + done, first - done);
        done = first;
    }
    held_length = 0;
    held_busy = 0;
    return sent && write_all(bytes + (done - first), count - (done - first));
}

void paste_mode_on() {
    if (paste_on) return;
    hold(paste_on_sequence, sizeof paste_on_sequence - 1);
    paste_on = 1;
}

// Leaves the alternate screen and puts the saved modes back, with write()
// and tcsetattr() only, so the fatal-signal handler may call it too.
// `when` is TCSANOW from a signal, TCSADRAIN otherwise.  What is held goes
// first, in the same write, unless a signal came while the editor was
// changing or sending it.
void give_back_terminal(int when) {
    char out[sizeof held + sizeof paste_off_sequence + TERMINAL_SEQUENCE_MAX];
    size_t n = 0;
    const bool take_held = held_busy == 0;
    if (take_held) {
        held_busy = 1;
        n = static_cast<size_t>(held_length);
        memcpy(out, held, n);
        held_length = 0;
    }
    if (paste_on) {
        memcpy(out + n, paste_off_sequence, sizeof paste_off_sequence - 1);
        n += sizeof paste_off_sequence - 1;
        paste_on = 0;
    }
    if (alternate_on) {
        memcpy(out + n, leave_sequence, leave_length);
        n += leave_length;
        alternate_on = 0;
    }
    if (n > 0) send(out, n);
    if (take_held) held_busy = 0;
    if (raw_on) {
        tcsetattr(in_fd, when, &saved_modes);
        raw_on = 0;
    }
}

void restore_from_signal() { give_back_terminal(TCSANOW); }

// Job control (signal context): what the stop gave back, taken again on
// continuing.  A plain SIGSTOP leaves no note, but the shell may have reset
// the modes meanwhile, so raw mode is put back whenever it should be on.
volatile sig_atomic_t stopped_raw = 0;
volatile sig_atomic_t stopped_alternate = 0;

void give_back_for_stop() {
    // Noted first, because the restore clears both flags.
    stopped_raw = raw_on;
    stopped_alternate = alternate_on;
    restore_from_signal();
}

void take_back_after_stop() {
    if (raw_on || stopped_raw) {
        tcsetattr(in_fd, TCSANOW, &raw_modes);
        raw_on = 1;
    }
    // Both in one write; never held (signal context).
    char out[TERMINAL_SEQUENCE_MAX + sizeof paste_on_sequence];
    size_t n = 0;
    if (stopped_alternate && !alternate_on) {
        memcpy(out, enter_sequence, enter_length);
        n = enter_length;
        alternate_on = 1;
    }
    if (raw_on) {
        // The shell may have turned it off meanwhile, after a plain stop too.
        memcpy(out + n, paste_on_sequence, sizeof paste_on_sequence - 1);
        n += sizeof paste_on_sequence - 1;
        paste_on = 1;
    }
    if (n > 0) send(out, n);
    stopped_raw = 0;
    stopped_alternate = 0;
}

void restore_at_exit() { real_terminal_restore(); }

int read_input(Terminal*, uint8_t* buffer, int capacity, int timeout_ms) {
    if (capacity <= 0) return 0;
    if (timeout_ms != 0) send_held();  // the terminal is as the editor left it while it waits
    struct pollfd fds[2] = {{in_fd, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
    int count = fds[1].fd >= 0 ? 2 : 1;
    int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms < 0 ? -1 : timeout_ms);
    if (ready < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
    if (ready == 0) return 0;
    if (count == 2 && (fds[1].revents & POLLIN)) {
        // A signal flag was set: the caller looks at it before more input.
        drain_signal_wake();
        return 0;
    }
    short events = fds[0].revents;
    if (events & POLLIN) {
        ssize_t n = read(in_fd, buffer, static_cast<size_t>(capacity));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return (events & POLLHUP) ? -1 : 0;
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    if (events & (POLLHUP | POLLERR | POLLNVAL)) return -1;
    return 0;
}

bool write_output(Terminal*, const uint8_t* bytes, size_t count) {
    return write_after_held(bytes, count);
}

// The size is asked of the terminal again only after an event that may
// have changed it (terminal_size_changes) or after the terminal was given
// away: every frame presented wants it.
bool size_known = false;
int size_seen = 0;
int known_columns = 80;
int known_rows = 25;

void get_size(Terminal*, int* columns, int* rows) {
    const int changes = terminal_size_changes();
    if (!size_known || changes != size_seen) {
        size_seen = changes;  // taken first: a change during the question is seen next time
        struct winsize size = {};
        int c = 80;
        int r = 25;
        if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            c = size.ws_col;
            r = size.ws_row;
        }
        known_columns = c < 1 ? 1 : c;
        known_rows = r < 1 ? 1 : r;
        size_known = true;
    }
    *columns = known_columns;
    *rows = known_rows;
}

uint64_t clock_ms(Terminal*) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345. The monotonic clock does
    // not jump when the wall clock is set.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Whether the user's locale encodes characters as UTF-8.  The C library's
// own character classes stay in the "C" locale: the editor classifies bytes
// itself.  A locale name that carries its codeset answers at once; only a
// name without one ("en_US", an alias) is looked up in the library's locale
// files, which costs a tenth of the start-up.
bool locale_is_utf8() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            name = value;
            break;
        }
    }
    LocaleCodeset said = locale_name_codeset(name);
    if (said != LocaleCodeset::unknown) return said == LocaleCodeset::utf8;
    const char* previous = setlocale(LC_CTYPE, nullptr);
    std::string keep = previous ? previous : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    }
    setlocale(LC_CTYPE, keep.c_str());
    return utf8;
}

bool find_terminal() {
    // Standard input and output that are both the controlling terminal (as
    // nearly always) are used as they are: opening /dev/tty costs more than
    // asking them.
    const pid_t session = getsid(0);
    if (session > 0 && tcgetsid(STDIN_FILENO) == session && tcgetsid(STDOUT_FILENO) == session) {
        in_fd = STDIN_FILENO;
        out_fd = STDOUT_FILENO;
        return true;
    }
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        in_fd = out_fd = fd;
        return true;
    }
    if (isatty(STDIN_FILENO)) {
        in_fd = STDIN_FILENO;
        out_fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
        return true;
    }
    open_error = ENOTTY;
    return false;
}

bool enter_raw() {
    // Saved afresh on each entry, so reopening after a restore keeps mode changes made in between.
    if (tcgetattr(in_fd, &saved_modes) != 0) return false;
    raw_modes = saved_modes;
    // Without ICRNL the Enter key arrives as CR, and without IXON Ctrl-S and Ctrl-Q arrive as
    // bytes instead of pausing output.
    raw_modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                                ICRNL | IXON | IXOFF | IXANY);
    raw_modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Clearing ISIG makes Ctrl-C and Ctrl-Z plain input bytes; clearing ICANON delivers input
    // without waiting for a line end.
    raw_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw_modes.c_cflag |= CS8;
    // Reads never block: poll() does the waiting.
    raw_modes.c_cc[VMIN] = 0;
    raw_modes.c_cc[VTIME] = 0;
    if (tcsetattr(in_fd, TCSADRAIN, &raw_modes) != 0) return false;
    raw_on = 1;
    return true;
}

}  // namespace

LocaleCodeset locale_name_codeset(const char* name) {
    if (name == nullptr || name[0] == '\0' || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0)
        return LocaleCodeset::other;
    const char* dot = strchr(name, '.');
    if (dot == nullptr) return LocaleCodeset::unknown;
    // The codeset runs to the modifier: "sr_RS.UTF-8@latin".  Case and the
    // dash do not count, as the C library normalises them.
    char codeset[16];
    size_t n = 0;
    for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
        if (*p == '-' || *p == '_') continue;
        if (n + 1 >= sizeof codeset) return LocaleCodeset::other;
        codeset[n++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    }
    codeset[n] = '\0';
    return strcmp(codeset, "utf8") == 0 ? LocaleCodeset::utf8 : LocaleCodeset::other;
}

bool real_terminal_set_sequences(const char* enter, const char* leave) {
    size_t e = strlen(enter);
    size_t l = strlen(leave);
    // The terminator needs a byte too: 127 characters fit, 128 are refused.
    if (e >= TERMINAL_SEQUENCE_MAX || l >= TERMINAL_SEQUENCE_MAX) return false;
    // Block the fatal signals while the strings change under the handler.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    memcpy(enter_sequence, enter, e + 1);
    memcpy(leave_sequence, leave, l + 1);
    enter_length = e;
    leave_length = l;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return true;
}

Terminal* real_terminal_open(bool alternate) {
    if (opened && raw_on) return &record;
    open_error = 0;
    if (!opened) {
        if (!find_terminal()) return nullptr;
        opened = true;
    }
    (void)install_signal_handlers();  // without the wake-up pipe the flags are seen at the next poll
    set_fatal_terminal_restore(restore_from_signal);
    set_job_control_hooks(give_back_for_stop, take_back_after_stop);
    if (!exit_hook_installed) {
        atexit(restore_at_exit);
        exit_hook_installed = true;
    }
    if (!enter_raw()) {
        open_error = errno ? errno : ENOTTY;
        return nullptr;
    }
    if (alternate) hold(enter_sequence, enter_length);
    alternate_on = alternate ? 1 : 0;
    paste_mode_on();  // off: every give-back turned it off with raw mode
    size_known = false;
    record.read_input = read_input;
    record.write_output = write_output;
    record.get_size = get_size;
    record.clock_ms = clock_ms;
    record.utf8 = locale_is_utf8();
    active_terminal = &record;
    return &record;
}

int real_terminal_error() { return open_error; }

bool real_terminal_hold_output(const uint8_t* bytes, size_t count) {
    if (!opened || !raw_on || active_terminal != &record) return false;
    if (static_cast<size_t>(held_length) + count > sizeof held) return false;
    hold(reinterpret_cast<const char*>(bytes), count);
    return true;
}

void real_terminal_restore() {
    if (!opened) return;
    give_back_terminal(TCSADRAIN);
    // Drops what suspend noted, so a resume after a restore does not take the terminal again.
    suspended_raw = suspended_alternate = false;
}

bool real_terminal_suspend() {
    if (!opened) return false;
    // Read before the give-back clears the flags. Each suspend needs its own resume: a second
    // suspend in a row would note both as off, and resume would bring nothing back.
    suspended_alternate = alternate_on != 0;
    suspended_raw = raw_on != 0;
    give_back_terminal(TCSADRAIN);
    return true;
}

bool real_terminal_resume() {
    if (!opened) return false;
    size_known = false;  // a command ran in the foreground: no resize reached the editor
    if (suspended_raw && !raw_on) {
        if (tcsetattr(in_fd, TCSADRAIN, &raw_modes) != 0) return false;
        raw_on = 1;
    }
    if (suspended_alternate && !alternate_on) {
        hold(enter_sequence, enter_length);
        alternate_on = 1;
    }
    if (raw_on) paste_mode_on();
    suspended_raw = suspended_alternate = false;
    return true;
}

bool real_terminal_set_screen(bool alternate) {
    if (!opened || !raw_on) return false;
    if (alternate && !alternate_on) {
        hold(enter_sequence, enter_length);
        alternate_on = 1;
    } else if (!alternate && alternate_on) {
        hold(leave_sequence, leave_length);
        alternate_on = 0;
    }
    return true;
}

bool real_terminal_is_raw() { return raw_on != 0; }
