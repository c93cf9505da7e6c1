// One measured run of an editor in a pseudo-terminal.
//
// The editor starts in a fresh 80 x 25 pseudo-terminal (forkpty) with a
// clean environment: TERM=xterm-256color, LANG=C.UTF-8, a new empty HOME
// and TMPDIR, PATH=/usr/local/bin:/usr/bin:/bin, SHELL=/bin/sh, and nothing
// else but the editor's own entries from the table.  Its output feeds a
// screen model; the steps of the run type their keys and wait for their end
// condition.  The clock starts just before the fork and stops when the exit
// is seen (SIGCHLD through a self-pipe, so the poll wakes at once).
//
// Pacing.  A burst writes all keys of a step at once (the writes interleave
// with reading, so a full terminal buffer cannot deadlock).  A paced step
// sends one keystroke at a time (see split_keys) and waits for its echo:
// the echo has begun with the first output byte after the key, and it is
// over when the output has then been quiet for `settle_ms` and the editor's
// main thread is asleep again (state S in /proc/<pid>/stat), i.e. back in
// its wait for input (or after 50 ms of quiet for an editor that never
// sleeps).  A key that gives no output within `silence_ms`
// counts as silent and the next one follows.  Bytes per key are the output
// bytes from the key to the end of its echo; CPU per key is the editor's
// scheduler run time (/proc/<pid>/task/*/schedstat, nanoseconds, summed
// over its threads) read before the key and after the echo.
//
// Results: wall time, user+system CPU and peak RSS from wait4's rusage,
// the bytes written to the terminal (all of them, including the ones of the
// exit), and the time at which each step ended.
#pragma once

#include <string>
#include <vector>

#include "bench/wp_table.hh"

namespace wp {

struct SessionOptions {
  int rows = 25, cols = 80;
  double timeout_s = 60;    // per step
  double settle_ms = 1;     // paced: quiet time that ends an echo
  double silence_ms = 300;  // paced: a key without output after this is silent
  std::string trace_path;   // when set, every byte the program writes goes there
};

struct SessionResult {
  bool ok = false;
  std::string failure;          // why not ok
  std::string screen;           // the screen when it failed
  double wall_ms = 0;           // start to exit
  double cpu_ms = 0;            // user + system
  long peak_rss_kb = 0;
  long bytes_out = 0;
  int exit_status = -1;         // as from wait4
  std::vector<double> step_ms;  // end of each step, from the start
  long paced_keys = 0, paced_bytes = 0, silent_keys = 0;
  double paced_cpu_us = 0;      // summed over the paced keys
};

// Runs `program argv` in `work_dir` with `env` (NAME=VALUE entries) through
// the steps.  Never throws; failures are in the result.
SessionResult run_session(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& work_dir,
                          const std::vector<Step>& steps, const SessionOptions& options);

// Installs the SIGCHLD self-pipe; call once before the first session.
// Returns 0 or -1.
[[nodiscard]] int session_setup();

}  // namespace wp
