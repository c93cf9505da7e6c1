// One measured run of an editor in a pseudo-terminal (see wp_session.hh).
#include "bench/wp_session.hh"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/vt_screen.hh"

namespace wp {

namespace {

// Self-pipe between the SIGCHLD handler, which writes to [1], and pump, which polls [0] along with
// the terminal. A child's end therefore wakes the poll even when the signal comes just before the
// poll begins.
int child_pipe[2] = {-1, -1};

// Runs between any two instructions of the main code, so errno is put back for a system call whose
// result is still to be tested. When the pipe is full the byte is lost without harm, as one unread
// byte is enough to wake the poll.
void on_child(int) {
  int saved = errno;
  char byte = 0;
  ssize_t ignored = write(child_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A paced echo also ends after this much quiet when the editor never
// sleeps (one that polls its input busily).
constexpr double busy_quiet_ms = 50;

// Run time of all threads of `pid` in nanoseconds, or -1.
long long task_cpu_ns(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* dir = opendir(path);
  if (!dir) return -1;
  // Sums the first field of each thread's schedstat. A thread that has ended drops out of the sum,
  // so a later total can be smaller than an earlier one; paced_key checks for that.
  long long total = 0;
  bool any = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char file[384];
    std::snprintf(file, sizeof file, "%s/%s/schedstat", path, entry->d_name);
    FILE* in = std::fopen(file, "r");
    // A thread can end between readdir and fopen; it is skipped.
    if (!in) continue;
    long long ns = 0;
    if (std::fscanf(in, "%lld", &ns) == 1) {
      total += ns;
      any = true;
    }
    std::fclose(in);
  }
  closedir(dir);
  return any ? total : -1;
}

// The state letter of the main thread (R, S, D, ...), or 0.
char task_state(pid_t pid) {
  char path[64], buffer[512];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return 0;
  buffer[n] = 0;
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the last
  // one is searched for: "12 (a) b) S 1" gives S.
  const char* paren = std::strrchr(buffer, ')');
  return (paren && paren[1] == ' ') ? paren[2] : 0;
}

// Holds one run of one child. All waiting goes through pump, which updates the screen, the byte
// count and the exit state that the wait methods then test.
class Session {
 public:
  explicit Session(const SessionOptions& options) : options_(options) {
    vt_reset(&screen_, options.cols, options.rows);
    if (!options.trace_path.empty()) trace_ = std::fopen(options.trace_path.c_str(), "wb");
  }
  ~Session() {
    if (trace_) std::fclose(trace_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SessionResult run(const std::string& program, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::string& work_dir,
                    const std::vector<Step>& steps) {
    if (!start(program, argv, env, work_dir)) return result_;
    for (const Step& step : steps) {
      if (!do_step(step)) {
        stop();
        return result_;
      }
      // Times are cumulative from the start of the run: steps that end 40 ms and 100 ms after it
      // are stored as 40 and 100, not 40 and 60.
      result_.step_ms.push_back(end_ms_ - start_ms_);
    }
    drain();
    result_.ok = true;
    // The exit time was taken by check_exit, and drain does not move it. The last step has to wait
    // for the exit, because usage_ and status_ hold real values only once the child has been
    // reaped.
    result_.wall_ms = end_ms_ - start_ms_;
    result_.bytes_out = bytes_;
    result_.cpu_ms = (usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) * 1e3 +
                     (usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) / 1e3;
    result_.peak_rss_kb = usage_.ru_maxrss;
    result_.exit_status = status_;
    close(master_);
    return result_;
  }

 private:
  bool fail(const std::string& why) {
    result_.ok = false;
    result_.failure = why;
    result_.screen = vt_dump(&screen_);
    return false;
  }

  bool start(const std::string& program, const std::vector<std::string>& argv,
             const std::vector<std::string>& env, const std::string& work_dir) {
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.cols);
    char pipe_byte;
    // Discards bytes left by children of earlier runs. The read end is non-blocking, so the loop
    // stops when the pipe is empty.
    while (read(child_pipe[0], &pipe_byte, 1) > 0) {
    }
    // Taken before the fork, so the measured times include process creation and program loading.
    start_ms_ = now_ms();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) return fail(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
      // The signal mask survives execve; without this the editor would inherit whatever this
      // process blocks.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGCHLD, SIG_DFL);
      // A failure in the child cannot be returned from start; the parent sees it later as an early
      // exit with code 126 (directory) or 127 (program).
      if (chdir(work_dir.c_str()) != 0) _exit(126);
      execve(program.c_str(), cargv.data(), cenv.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  void stop() {
    // Once reaped, the pid may belong to another process, so it must be neither killed nor waited
    // for again.
    if (!exited_) {
      kill(pid_, SIGKILL);
      int status;
      wait4(pid_, &status, 0, &usage_);
      exited_ = true;
    }
    close(master_);
  }

  // Reads what is there; returns whether anything came.
  bool read_output() {
    if (master_closed_) return false;
    char buffer[65536];
    bool any = false;
    for (;;) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        if (trace_) std::fwrite(buffer, 1, static_cast<size_t>(n), trace_);
        bytes_ += n;
        vt_feed(&screen_, std::string_view(buffer, static_cast<size_t>(n)));
        last_output_ms_ = now_ms();
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN)) master_closed_ = true;  // EIO: the slave side is gone
      break;
    }
    // Answers to terminal queries go back as if typed; an editor that waits for one would
    // otherwise stall.
    std::string replies = vt_take_replies(&screen_);
    if (!replies.empty() && !exited_) {
      ssize_t ignored = write(master_, replies.data(), replies.size());
      (void)ignored;
    }
    return any;
  }

  void check_exit() {
    if (exited_) return;
    int status;
    pid_t got = wait4(pid_, &status, WNOHANG, &usage_);
    if (got == pid_) {
      end_ms_ = now_ms();
      exited_ = true;
      status_ = status;
    }
  }

  // Waits up to `timeout_ms` for output or the exit, handling both.  With
  // `want_write` it also returns when the terminal takes input.
  bool pump(double timeout_ms, bool want_write = false) {
    pollfd fds[2] = {{master_, static_cast<short>((master_closed_ ? 0 : POLLIN) | (want_write ? POLLOUT : 0)), 0},
                     {child_pipe[0], POLLIN, 0}};
    // Rounds up to whole milliseconds, since poll takes an int: 0.2 becomes 1, where truncation
    // would give 0 and a busy loop.
    int wait = timeout_ms <= 0 ? 0 : static_cast<int>(timeout_ms + 0.999);
    int n = poll(fds, 2, wait);
    // An interrupted poll leaves both revents at zero and goes on to check_exit.
    if (n < 0 && errno != EINTR) return false;
    bool writable = (fds[0].revents & POLLOUT) != 0;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_output();
    if (fds[1].revents & POLLIN) {
      char drain_buffer[64];
      // Emptied before check_exit, so a child that ends after that check leaves a fresh byte to
      // wake the next poll.
      while (read(child_pipe[0], drain_buffer, sizeof drain_buffer) > 0) {
      }
    }
    check_exit();
    return writable;
  }

  bool send(const std::string& keys) {
    size_t done = 0;
    double deadline = now_ms() + options_.timeout_s * 1e3;
    while (done < keys.size()) {
      if (exited_) return fail("exited while keys were being sent");
      ssize_t n = write(master_, keys.data() + done, keys.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return fail(std::string("write: ") + std::strerror(errno));
      if (now_ms() > deadline) return fail("timed out sending keys");
      // Keeps reading output while the input queue is full. An editor blocked on writing its own
      // output would otherwise never get to read the remaining keys.
      pump(10, true);
    }
    return true;
  }

  bool wait_text(const std::string& text, double deadline) {
    for (;;) {
      // Tested before exited_, so text drawn just before the exit still counts. Text already on
      // the screen from an earlier step ends the wait at once.
      if (vt_contains(&screen_, text)) {
        end_ms_ = now_ms();
        return true;
      }
      if (exited_) return fail("exited before \"" + text + "\" was shown");
      double left = deadline - now_ms();
      if (left <= 0) return fail("timed out waiting for \"" + text + "\"");
      pump(left);
    }
  }

  bool wait_exit(double deadline) {
    while (!exited_) {
      double left = deadline - now_ms();
      if (left <= 0) return fail("timed out waiting for the exit");
      pump(left);
    }
    return true;
  }

  bool wait_quiet(double quiet_ms, double deadline) {
    double since = now_ms();
    for (;;) {
      double quiet_from = std::max(since, last_output_ms_);
      double now = now_ms();
      if (now - quiet_from >= quiet_ms) {
        // The end is computed rather than read from the clock, which leaves out a late wake-up:
        // last output at 130 with 50 ms of quiet gives 180, even if poll returns at 182.
        end_ms_ = quiet_from + quiet_ms;
        return true;
      }
      if (exited_) return fail("exited while waiting for quiet");
      if (now > deadline) return fail("timed out waiting for quiet");
      pump(quiet_ms - (now - quiet_from));
    }
  }

  // Sends one key and waits for its echo (see the header).
  bool paced_key(const std::string& key, double deadline) {
    long long cpu_before = task_cpu_ns(pid_);
    // Taken before the send, because send may itself read part of the echo through pump.
    long bytes_before = bytes_;
    double sent = now_ms();
    if (!send(key)) return false;
    while (bytes_ == bytes_before) {
      if (exited_) return fail("exited during paced typing");
      double left = sent + options_.silence_ms - now_ms();
      if (left <= 0) {
        // A key that draws nothing within silence_ms is counted here and skips the settling loop
        // below.
        ++result_.silent_keys;
        break;
      }
      pump(left);
    }
    if (bytes_ != bytes_before) {
      for (;;) {
        if (exited_) return fail("exited during paced typing");
        double quiet = now_ms() - last_output_ms_;
        if (quiet >= options_.settle_ms) {
          // Quiet alone could be a pause in the middle of a redraw, so the main thread must also
          // be sleeping, or busy_quiet_ms must have passed.
          if (task_state(pid_) == 'S' || quiet >= busy_quiet_ms) break;
          pump(0.2);
          continue;
        }
        if (now_ms() > deadline) return fail("timed out waiting for an echo");
        pump(options_.settle_ms - quiet);
      }
    }
    long long cpu_after = task_cpu_ns(pid_);
    ++result_.paced_keys;
    result_.paced_bytes += bytes_ - bytes_before;
    // Nanoseconds to microseconds: 1,000,000 to 1,250,000 adds 250. A failed reading (-1) or a
    // shrunken sum adds nothing.
    if (cpu_before >= 0 && cpu_after >= cpu_before) result_.paced_cpu_us += (cpu_after - cpu_before) / 1e3;
    end_ms_ = now_ms();
    return true;
  }

  bool do_step(const Step& step) {
    // One deadline covers all paced keys of the step and the wait after them, while each send sets
    // its own.
    double deadline = now_ms() + options_.timeout_s * 1e3;
    if (step.paced) {
      for (const std::string& key : split_keys(step.keys))
        if (!paced_key(key, deadline)) return false;
    } else if (!step.keys.empty() && !send(step.keys)) {
      return false;
    }
    switch (step.until) {
      case Until::text: return wait_text(step.text, deadline);
      case Until::exit: return wait_exit(deadline);
      case Until::quiet: return wait_quiet(step.quiet_ms, deadline);
      // paced_key has already waited and set end_ms_; a step that is not paced keeps the end time
      // of the one before.
      case Until::echoed: return true;
    }
    return true;
  }

  // Takes the output written at the exit; a descendant holding the terminal
  // open cannot keep the run waiting for more than a moment.
  void drain() {
    double deadline = now_ms() + 200;
    while (!master_closed_ && now_ms() < deadline) {
      pollfd fd{master_, POLLIN, 0};
      // Ends after 20 ms without output, or after 200 ms in all if output keeps coming.
      if (poll(&fd, 1, 20) <= 0) break;
      read_output();
    }
  }

  SessionOptions options_;
  VtScreen screen_;
  SessionResult result_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool master_closed_ = false, exited_ = false;
  // The raw wait status, not the exit code: exit code 3 is stored as 768.
  int status_ = -1;
  long bytes_ = 0;
  double start_ms_ = 0, end_ms_ = 0, last_output_ms_ = 0;
  rusage usage_{};
  FILE* trace_ = nullptr;
};

}  // namespace

// Must succeed before the first run_session. Until then the descriptors are -1, which poll
// ignores, so an exit would not wake pump. Returns 0, or -1 on failure.
int session_setup() {
  if (pipe(child_pipe) != 0) return -1;
  for (int fd : child_pipe) {
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the emptying loops
    // must end on an empty one.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction action{};
  action.sa_handler = on_child;
  sigemptyset(&action.sa_mask);
  // Stopped children raise no signal, only ended ones. SA_RESTART does not apply to poll, hence
  // the EINTR test in pump.
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  return sigaction(SIGCHLD, &action, nullptr);
}

// Runs must not overlap within the process, as they share child_pipe and one would swallow the
// other's wake-up bytes.
SessionResult run_session(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& work_dir,
                          const std::vector<Step>& steps, const SessionOptions& options) {
  return Session(options).run(program, argv, env, work_dir, steps);
}

}  // namespace wp
