// Whole-program benchmark: the built editor beside its peers in a
// pseudo-terminal.
//
// Each workload of the table (bench/workloads.txt) is run for every editor
// that has a binary and usable steps, alternating between the editors
// (A B C A B C ...) for --runs repetitions after --warmup unmeasured rounds.
// A run starts the editor in a fresh 80 x 25 pseudo-terminal with a fresh
// HOME and a fresh copy of the workload's generated files, types the key
// steps, waits for what each step must show, and records wall time, CPU
// time, peak RSS and the bytes written to the terminal (and, for paced
// steps, bytes and CPU per key; see wp_session.hh for the echo rule).
// After the exit, the workload's checks compare the files with their
// originals, so a run that did not do the work does not count.
//
// Output: per workload and editor the median, minimum and maximum of each
// figure and the ratio of the median to the best peer's median (peers are
// the editors other than the one under test, @quorvane); a plain table on
// stdout, and on request CSV (--csv FILE) and JSON (--json FILE).
//
// Peak RSS: wait4 reports the peak of the child over its whole life, which
// includes the moment between fork and exec, when it is a copy of this
// tool.  The tool therefore stays small (generated files are streamed, large
// checks run in a child process, freed buffers go back to the system), and
// it reports the peak RSS of /bin/true started the same way as the floor
// under every peak figure.
//
// Usage: whole_program [options]; --help lists them.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "config/settings.hh"
#include <sstream>
#include <string>
#include <vector>

#include "bench/wp_session.hh"
#include "bench/wp_table.hh"

#ifndef WP_SOURCE_DIR
// Used when the build defines no source directory. It is pasted to the literal
// "/bench/workloads.txt", so a replacement must be a string literal too; with "." the default
// table is found only when the tool starts in the source root.
#define WP_SOURCE_DIR "."
#endif
#ifndef WP_QUORVANE_BINARY
// Contains a slash, so find_program() takes it relative to the current directory and does not
// search PATH for it.
#define WP_QUORVANE_BINARY "build/quorvane"
#endif

namespace {

using namespace wp;

// Defaults stand here, parse_options() overwrites them. usage() repeats 11 and 1 as plain text, so
// a changed default has to be changed there as well.
struct Options {
  std::string table = WP_SOURCE_DIR "/bench/workloads.txt";
  std::string quorvane = WP_QUORVANE_BINARY;
  int runs = 11, warmup = 1;
  // Empty means no filter, see listed().
  std::vector<std::string> only_workloads, only_editors;
  bool pending = false, keep = false, verbose = false;
  std::string csv, json, trace;
  SessionOptions session;
};

void usage() {
  std::printf(
      "usage: whole_program [options]\n"
      "  --runs N           measured runs per editor and workload (11)\n"
      "  --warmup N         unmeasured rounds before them (1)\n"
      "  --workloads A,B    only these workloads\n"
      "  --editors A,B      only these editors\n"
      "  --table FILE       the workload table (%s)\n"
      "  --quorvane PATH    the editor under test (%s)\n"
      "  --pending          also run steps marked pending\n"
      "  --csv FILE         write the figures as CSV\n"
      "  --json FILE        write the figures and every run as JSON\n"
      "  --timeout S        per step (60)\n"
      "  --settle MS        paced: quiet time that ends an echo (1)\n"
      "  --silence MS       paced: a key without output after this is silent (300)\n"
      "  --keep             keep the temporary directory\n"
      "  --trace DIR        write each run's terminal output to DIR/WORKLOAD-EDITOR-N.out\n"
      "  --verbose          print every run\n",
      WP_SOURCE_DIR "/bench/workloads.txt", WP_QUORVANE_BINARY);
}

// Empty items are dropped, so "a,,b" gives a and b, and an empty text gives an empty list.
std::vector<std::string> split_list(const std::string& text, char separator = ',') {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, separator))
    if (!item.empty()) out.push_back(item);
  return out;
}

// Returns 0, or -1 after naming the bad option. Conditions both fetch and test the value, so a
// missing or out-of-range one makes the branch fail and the chain runs on to the final else:
// "--runs 0" takes the 0, fails the > 0 test and is reported as bad option '--runs'.
int parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so that the loop does not read it as an option.
    // It must stand after the name comparison in a condition: && then keeps other options from
    // consuming it. Options that need no test store straight into their field, which is why their
    // branches are empty.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      usage();
      std::exit(0);
    } else if (a == "--runs" && value(v) && std::atoi(v.c_str()) > 0) {
      o.runs = std::atoi(v.c_str());
    } else if (a == "--warmup" && value(v) && std::atoi(v.c_str()) >= 0) {
      o.warmup = std::atoi(v.c_str());
    } else if (a == "--workloads" && value(v)) {
      o.only_workloads = split_list(v);
    } else if (a == "--editors" && value(v)) {
      o.only_editors = split_list(v);
    } else if (a == "--table" && value(o.table)) {
    } else if (a == "--quorvane" && value(o.quorvane)) {
    } else if (a == "--pending") {
      o.pending = true;
    } else if (a == "--csv" && value(o.csv)) {
    } else if (a == "--json" && value(o.json)) {
    } else if (a == "--timeout" && value(v) && std::atof(v.c_str()) > 0) {
      o.session.timeout_s = std::atof(v.c_str());
    } else if (a == "--settle" && value(v) && std::atof(v.c_str()) > 0) {
      o.session.settle_ms = std::atof(v.c_str());
    } else if (a == "--silence" && value(v) && std::atof(v.c_str()) > 0) {
      o.session.silence_ms = std::atof(v.c_str());
    } else if (a == "--trace" && value(o.trace)) {
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else {
      std::fprintf(stderr, "whole_program: bad option '%s' (see --help)\n", a.c_str());
      return -1;
    }
  }
  return 0;
}

// An empty list lets every name through, which is how a run without --workloads or --editors
// covers the whole table.
bool listed(const std::vector<std::string>& list, const std::string& name) {
  return list.empty() || std::find(list.begin(), list.end(), name) != list.end();
}

// The executable for an editor's program, or "" when there is none.
std::string find_program(const Editor& e, const Options& o) {
  // "@quorvane" in the table is a placeholder for the --quorvane path. main() compares with the
  // same literal to set under_test, so both places must agree.
  std::string program = e.program == "@quorvane" ? o.quorvane : e.program;
  // As in a shell, a name with a slash is a path and is not looked up in PATH.
  if (program.find('/') != std::string::npos) {
    if (access(program.c_str(), X_OK) != 0) return "";
    // Made absolute because the editor is started for a different directory, the run's work
    // directory, from which a relative path would name another file.
    if (program[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) program = std::string(cwd) + "/" + program;
    }
    return program;
  }
  // This is the PATH of the tool itself; the editors get the fixed one from clean_environment().
  // The first directory with an executable match wins.
  const char* path = std::getenv("PATH");
  for (const std::string& dir : split_list(path ? path : "/usr/bin:/bin", ':')) {
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Goes through the shell, so paths in the command must pass through quote(). The result is a wait
// status, of which callers test only whether it is 0.
int run_command(const std::string& command) { return std::system(command.c_str()); }

// Single quotes keep the shell from interpreting anything but a single quote itself, so that one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Loads the whole file into memory. An empty file counts as read and gives ""; only a file that
// cannot be opened returns false.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Counts matches that do not overlap, as the search resumes behind the last one: "aa" occurs 2
// times in "aaaa". The searched string must not be empty, or the position would never advance.
long count_of(const std::string& text, const std::string& what) {
  long n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Checks one file against its original; "" when it holds, else why not.
std::string check_file(const Check& c, const std::string& original_path, const std::string& result_path) {
  std::string original, result;
  if (!read_file(original_path, original)) return "cannot read the original";
  if (!read_file(result_path, result)) return c.file + " is gone";
  switch (c.kind) {
    case Check::same:
      return result == original ? "" : c.file + " changed";
    case Check::inserted:
      return result == c.text + original ? "" : c.file + " does not hold the typed text followed by the original";
    case Check::replaced: {
      // The new word may already occur in the original, so its expected count is the old count
      // plus one per replacement. With 3 "counter" and 1 "total" before, the result must hold 0
      // and 4. The new word must not contain the old one, since nothing of the old may be left.
      long before = count_of(original, c.from), left = count_of(result, c.from);
      long expected = count_of(original, c.to) + before;
      long got = count_of(result, c.to);
      if (left != 0 || got != expected)
        return c.file + ": " + std::to_string(left) + " \"" + c.from + "\" left, " + std::to_string(got) +
               " \"" + c.to + "\" of " + std::to_string(expected);
      // The counts alone would miss damage elsewhere in the file, so the size must fit as well: 3
      // times "counter" to "total" makes it 3 * (5 - 7) = 6 bytes shorter. The sizes are cast to
      // signed first because this difference can be negative.
      long size = static_cast<long>(original.size()) +
                  before * (static_cast<long>(c.to.size()) - static_cast<long>(c.from.size()));
      return static_cast<long>(result.size()) == size ? "" : c.file + " has the wrong size";
    }
    case Check::copied: {
      // Moves end to just behind the newline of line number count. For "a\nb\nc\n" and a count of
      // 2 it goes 0, 2, 4, so the file must be "a\nb\n" followed by the original.
      size_t end = 0;
      for (long i = 0; i < c.count && end != std::string::npos; ++i) {
        end = original.find('\n', end);
        // npos must stay as it is, because adding one would wrap it to 0 and hide that the lines
        // ran out.
        if (end != std::string::npos) ++end;
      }
      if (end == std::string::npos) return "the original is too short";
      return result == original.substr(0, end) + original ? "" : c.file + " does not hold the copied lines";
    }
  }
  return "";
}

// Runs the checks in a child process, so that reading large files does not
// grow this process (see the note on peak RSS at the top).
std::string run_checks(const Workload& w, const std::string& cache, const std::string& work) {
  if (w.checks.empty()) return "";
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string message;
    for (const Check& c : w.checks) {
      // A check knows only the name in the work directory; the workload's file list gives the
      // kind, under which the original is cached.
      std::string kind;
      for (const WorkFile& f : w.files)
        if (f.name == c.file) kind = f.kind;
      message = check_file(c, cache + "/" + kind, work + "/" + c.file);
      // Only the first failing check is reported.
      if (!message.empty()) break;
    }
    ssize_t ignored = write(fds[1], message.data(), message.size());
    (void)ignored;
    // Not exit(), which would flush the stdio buffers copied from the parent and print their
    // contents a second time.
    _exit(0);
  }
  // The parent must give up its own write end, or the read loop below would never see the end of
  // the pipe.
  close(fds[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status;
  // Waits only after the pipe is drained; a child blocked on a full pipe would otherwise never
  // end.
  waitpid(pid, &status, 0);
  if (pid < 0) return "fork failed";
  return message;
}

// ---------------------------------------------------------------------------
// Figures

struct Series {
  // Kept in the order of the runs, as write_json() lists them.
  std::vector<double> values;
  // Sorts a copy to leave the run order alone. An even count averages the middle two, so 4, 1, 3,
  // 2 gives 2.5. Without values the result is NAN, which the reports show as "-" or null.
  double median() const {
    if (values.empty()) return NAN;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double min() const { return values.empty() ? NAN : *std::min_element(values.begin(), values.end()); }
  double max() const { return values.empty() ? NAN : *std::max_element(values.begin(), values.end()); }
};

// The position in this list is the index into EditorRow::metric and ratio. add_result() and
// print_table() use the same positions as bare numbers, so a new metric goes at the end, or those
// numbers change with it.
const char* const metric_names[] = {"wall_ms", "ready_ms", "cpu_ms", "peak_rss_kb", "out_bytes",
                                    "bytes_per_key", "cpu_us_per_key"};
// Must equal the number of names above.
constexpr int METRICS = 7;

// A row is in one of two states: skipped holds a reason and nothing was run, or skipped is empty
// and the measured runs are split between runs (good) and failures (one message for each failed
// one).
struct EditorRow {
  std::string editor;
  // Keeps the row out of the search for the best peer; it still gets a ratio.
  bool under_test = false;
  std::string skipped;  // why it did not run
  int failed = 0;
  std::vector<std::string> failures;
  std::vector<SessionResult> runs;
  // The last two series stay empty for runs without paced keys, so the lengths can differ within a
  // row.
  Series metric[METRICS];
  // NAN until compute_ratios() finds a peer to compare with.
  double ratio[METRICS] = {NAN, NAN, NAN, NAN, NAN, NAN, NAN};
};

// The pointer refers into the table loaded by main(), which must stay unchanged for as long as the
// reports are used.
struct WorkloadReport {
  const Workload* workload;
  // Set when a listed editor has a paced step, even if that editor is skipped; it adds the per-key
  // columns to the table.
  bool paced = false;
  std::vector<EditorRow> rows;
};

// Takes successful measured runs only; main() filters out warm-ups and failures beforehand.
void add_result(EditorRow& row, const SessionResult& r) {
  row.runs.push_back(r);
  row.metric[0].values.push_back(r.wall_ms);
  // The first step ends when the first screen is there. Without step times the whole run stands
  // in.
  row.metric[1].values.push_back(r.step_ms.empty() ? r.wall_ms : r.step_ms[0]);
  row.metric[2].values.push_back(r.cpu_ms);
  row.metric[3].values.push_back(static_cast<double>(r.peak_rss_kb));
  row.metric[4].values.push_back(static_cast<double>(r.bytes_out));
  // Guards the divisions and leaves the per-key series empty, hence shown as "-". As an example,
  // 1200 bytes for 100 keys count as 12 per key.
  if (r.paced_keys > 0) {
    row.metric[5].values.push_back(static_cast<double>(r.paced_bytes) / static_cast<double>(r.paced_keys));
    row.metric[6].values.push_back(r.paced_cpu_us / static_cast<double>(r.paced_keys));
  }
}

// Smaller is better for these metrics, so the best peer is the one with the lowest median. Peers
// at 40 and 50 and a tested editor at 30 give 1.00, 1.25 and 0.75; below 1 the tested editor beats
// its peers.
void compute_ratios(WorkloadReport& report) {
  for (int m = 0; m < METRICS; ++m) {
    double best = NAN;
    for (const EditorRow& row : report.rows) {
      double v = row.metric[m].median();
      // The first usable peer has to be taken by the isnan test, since a comparison with NAN is
      // always false.
      if (!row.under_test && !std::isnan(v) && (std::isnan(best) || v < best)) best = v;
    }
    for (EditorRow& row : report.rows) {
      double v = row.metric[m].median();
      // A best median of 0 gives no meaningful ratio, so NAN stays.
      if (!std::isnan(v) && !std::isnan(best) && best > 0) row.ratio[m] = v / best;
    }
  }
}

std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "-";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// The heading gives the number of runs asked for; failed ones are missing from the medians and are
// counted at the end of the row.
void print_table(const WorkloadReport& report, int runs) {
  const Workload& w = *report.workload;
  std::printf("\n== %s: %s  (median of %d runs; (min-max); x = median / best peer's median)\n", w.name.c_str(),
              w.description.c_str(), runs);
  std::printf("%-9s %26s %6s %8s %9s %6s %9s %6s %10s %6s", "editor", "wall ms (min-max)", "x", "ready ms",
              "cpu ms", "x", "rss KB", "x", "out bytes", "x");
  if (report.paced) std::printf(" %9s %6s %9s %6s", "bytes/key", "x", "cpu us/key", "x");
  std::printf("\n");
  for (const EditorRow& row : report.rows) {
    if (!row.skipped.empty()) {
      std::printf("%-9s skipped: %s\n", row.editor.c_str(), row.skipped.c_str());
      continue;
    }
    // Not skipped yet without a wall time: no measured run succeeded, so the first failure stands
    // for the rest.
    if (row.metric[0].values.empty()) {
      std::printf("%-9s failed every run: %s\n", row.editor.c_str(),
                  row.failures.empty() ? "?" : row.failures[0].c_str());
      continue;
    }
    const Series* s = row.metric;
    std::string wall = fixed(s[0].median(), 1) + " (" + fixed(s[0].min(), 1) + "-" + fixed(s[0].max(), 1) + ")";
    std::printf("%-9s %26s %6s %8s %9s %6s %9s %6s %10s %6s", row.editor.c_str(), wall.c_str(),
                fixed(row.ratio[0], 2).c_str(), fixed(s[1].median(), 1).c_str(), fixed(s[2].median(), 1).c_str(),
                fixed(row.ratio[2], 2).c_str(), fixed(s[3].median(), 0).c_str(), fixed(row.ratio[3], 2).c_str(),
                fixed(s[4].median(), 0).c_str(), fixed(row.ratio[4], 2).c_str());
    if (report.paced)
      std::printf(" %9s %6s %9s %6s", fixed(s[5].median(), 1).c_str(), fixed(row.ratio[5], 2).c_str(),
                  fixed(s[6].median(), 1).c_str(), fixed(row.ratio[6], 2).c_str());
    // The first message exists whenever failed is not 0, because main() raises the count and adds
    // a message together.
    if (row.failed) std::printf("  (%d failed: %s)", row.failed, row.failures[0].c_str());
    std::printf("\n");
  }
}

// One line per workload, editor and metric. Metrics without values are left out, so a skipped
// editor does not appear at all. Names are written unquoted and must therefore be free of commas.
int write_csv(const std::string& path, const std::vector<WorkloadReport>& reports) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return -1;
  std::fprintf(out, "workload,editor,runs_ok,runs_failed,metric,median,min,max,ratio_to_best_peer\n");
  for (const WorkloadReport& report : reports)
    for (const EditorRow& row : report.rows)
      for (int m = 0; m < METRICS; ++m) {
        const Series& s = row.metric[m];
        if (s.values.empty()) continue;
        std::fprintf(out, "%s,%s,%zu,%d,%s,%.3f,%.3f,%.3f,%s\n", report.workload->name.c_str(), row.editor.c_str(),
                     row.runs.size(), row.failed, metric_names[m], s.median(), s.min(), s.max(),
                     fixed(row.ratio[m], 4).c_str());
      }
  // Buffered output may fail only when it is flushed here, so the result of closing is the result
  // of the function.
  return std::fclose(out);
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// JSON has no NaN, so a missing figure is written as null.
std::string json_number(double v) { return std::isnan(v) ? "null" : fixed(v, 3); }

int write_json(const std::string& path, const std::vector<WorkloadReport>& reports, long nproc, int runs) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return -1;
  std::fprintf(out, "{\"nproc\": %ld, \"runs\": %d, \"workloads\": [", nproc, runs);
  for (size_t i = 0; i < reports.size(); ++i) {
    const WorkloadReport& report = reports[i];
    std::fprintf(out, "%s\n {\"name\": %s, \"description\": %s, \"editors\": [", i ? "," : "",
                 json_string(report.workload->name).c_str(), json_string(report.workload->description).c_str());
    for (size_t j = 0; j < report.rows.size(); ++j) {
      const EditorRow& row = report.rows[j];
      std::fprintf(out, "%s\n  {\"editor\": %s, \"skipped\": %s, \"failed\": %d, \"failures\": [", j ? "," : "",
                   json_string(row.editor).c_str(), row.skipped.empty() ? "null" : json_string(row.skipped).c_str(),
                   row.failed);
      for (size_t k = 0; k < row.failures.size(); ++k)
        std::fprintf(out, "%s%s", k ? ", " : "", json_string(row.failures[k]).c_str());
      std::fprintf(out, "], \"metrics\": {");
      // Empty series are passed over, so the index cannot tell whether a comma is due.
      bool first = true;
      for (int m = 0; m < METRICS; ++m) {
        const Series& s = row.metric[m];
        if (s.values.empty()) continue;
        std::fprintf(out, "%s\n   %s: {\"median\": %s, \"min\": %s, \"max\": %s, \"ratio_to_best_peer\": %s, \"values\": [",
                     first ? "" : ",", json_string(metric_names[m]).c_str(), json_number(s.median()).c_str(),
                     json_number(s.min()).c_str(), json_number(s.max()).c_str(), json_number(row.ratio[m]).c_str());
        for (size_t k = 0; k < s.values.size(); ++k)
          std::fprintf(out, "%s%s", k ? ", " : "", json_number(s.values[k]).c_str());
        std::fprintf(out, "]}");
        first = false;
      }
      std::fprintf(out, "}}");
    }
    std::fprintf(out, "]}");
  }
  std::fprintf(out, "\n]}\n");
  return std::fclose(out);
}

// ---------------------------------------------------------------------------
// Running

struct Candidate {
  // Points into the table, like run below.
  const Editor* editor;
  const Run* run;
  std::string program;
  // An index and not a pointer, because report.rows still grows while candidates are collected and
  // may move its elements.
  size_t row;
};

// Built from nothing instead of from the tool's environment, so that the user's own settings do
// not influence a run. HOME and TMPDIR name directories that prepare_run() creates.
std::vector<std::string> clean_environment(const Editor& e, const std::string& dir) {
  std::vector<std::string> env = {"TERM=xterm-256color", "HOME=" + dir + "/home", "TMPDIR=" + dir + "/tmp",
                                  "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "SHELL=/bin/sh"};
  for (const std::string& extra : e.env) env.push_back(extra);
  return env;
}

// Writes the settings record of an editor with `setting` lines as the INI
// file in DIR/ini: the defaults, with the named bytes set.  Returns "" or
// why not.
std::string write_settings_file(const Editor& e, const std::string& dir) {
  // Maps the names allowed in the table to byte offsets in the record. The value is stored as a
  // single byte, so only one-byte fields may be added here.
  static const std::map<std::string, size_t> fields = {
      {"expand_tabs", offsetof(Settings, expand_tabs)},
      {"compress_tabs", offsetof(Settings, compress_tabs)},
      {"make_backup", offsetof(Settings, make_backup)},
      {"case_sensitive", offsetof(Settings, case_sensitive)},
      {"regular_expressions", offsetof(Settings, regular_expressions)},
  };
  Settings record{};
  set_default_settings(record);
  for (const std::string& entry : e.settings) {
    // An entry reads name=value and must contain the '='. For "make_backup=0" the name is 11
    // characters long and the number is read from position 12.
    const std::string name = entry.substr(0, entry.find('='));
    auto field = fields.find(name);
    if (field == fields.end()) return "unknown setting " + name;
    reinterpret_cast<uint8_t*>(&record)[field->second] =
        static_cast<uint8_t>(std::atoi(entry.c_str() + name.size() + 1));
  }
  if (run_command("mkdir -p " + quote(dir + "/ini")) != 0) return "cannot make " + dir + "/ini";
  // The file is the raw memory image of the record, so this tool and the editor must agree on the
  // layout of Settings.
  std::ofstream out(dir + "/ini/" + SETTINGS_FILE, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&record), sizeof record);
  return out ? "" : "cannot write the INI file";
}

// Prepares a fresh run directory; returns "" or why not.
std::string prepare_run(const Workload& w, const std::string& base, const std::string& cache) {
  // Removing the old directory first keeps one editor's configuration, backups and edits from
  // reaching the next run. The cached files are copied, not linked, since run_checks() needs them
  // unmodified.
  std::string dir = base + "/run";
  if (run_command("rm -rf " + quote(dir) + " && mkdir -p " + quote(dir + "/home") + " " + quote(dir + "/tmp") +
                  " " + quote(dir + "/work")) != 0)
    return "cannot prepare " + dir;
  for (const WorkFile& f : w.files)
    if (run_command("cp " + quote(cache + "/" + f.kind) + " " + quote(dir + "/work/" + f.name)) != 0)
      return "cannot copy " + f.name;
  return "";
}

std::string describe_exit(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef M_MMAP_THRESHOLD
  // A threshold set by hand also stops glibc from raising it on its own after large blocks are
  // freed, which would keep later buffers in the heap and lift the measured floor.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // large buffers go back to the system when freed
#endif
  Options o;
  if (parse_options(argc, argv, o) != 0) return 2;
  Table table;
  std::string error;
  if (load_table(o.table, table, error) != 0) {
    std::fprintf(stderr, "whole_program: %s\n", error.c_str());
    return 2;
  }
  if (session_setup() != 0) {
    std::fprintf(stderr, "whole_program: cannot set up the child signal\n");
    return 2;
  }
  // Must be a writable array: mkdtemp() replaces the X characters in place and returns a pointer
  // to it.
  char base_template[] = "/tmp/wpbench.XXXXXX";
  const char* base_dir = mkdtemp(base_template);
  if (!base_dir) {
    std::fprintf(stderr, "whole_program: cannot create a temporary directory\n");
    return 2;
  }
  // The cache lives for the whole benchmark and is shared by the workloads, while base/run is
  // rebuilt for each run.
  const std::string base = base_dir, cache = base + "/files";
  if (run_command("mkdir -p " + quote(cache)) != 0) return 2;

  long nproc = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("whole-program benchmark: %d runs (+%d warm-up) per editor and workload, terminal %dx%d, nproc %ld\n",
              o.runs, o.warmup, o.session.cols, o.session.rows, nproc);
  std::printf("wall: start to exit; ready: start to the end of the first step (the first screen);\n"
              "cpu: user+system; rss: peak resident size; out bytes: written to the terminal\n");

  std::vector<WorkloadReport> reports;
  for (const Workload& w : table.workloads) {
    if (!listed(o.only_workloads, w.name)) continue;
    WorkloadReport report{&w, false, {}};
    std::vector<Candidate> candidates;
    for (const Editor& e : table.editors) {
      if (!listed(o.only_editors, e.name)) continue;
      // Editors without steps for this workload get no row at all, unlike those that are skipped
      // with a reason.
      const Run* run = nullptr;
      for (const Run& r : w.runs)
        if (r.editor == e.name) run = &r;
      if (!run) continue;
      EditorRow row;
      row.editor = e.name;
      row.under_test = e.program == "@quorvane";
      for (const Step& s : run->steps) report.paced = report.paced || s.paced;
      std::string program = find_program(e, o);
      // A missing binary is reported ahead of pending steps, so --pending would not help such a
      // row.
      if (program.empty()) row.skipped = "no binary (" + (e.program == "@quorvane" ? o.quorvane : e.program) + ")";
      else if (run->pending && !o.pending) row.skipped = "steps pending";
      // Must precede the push_back below, as the current size is the index the row is about to
      // get.
      if (row.skipped.empty()) candidates.push_back(Candidate{&e, run, program, report.rows.size()});
      report.rows.push_back(std::move(row));
    }
    // Nothing to run, so no files are generated, but the table is still printed to show why the
    // editors were skipped.
    if (candidates.empty()) {
      reports.push_back(std::move(report));
      print_table(reports.back(), o.runs);
      continue;
    }
    for (const WorkFile& f : w.files) {
      std::string path = cache + "/" + f.kind;
      // Files are cached by kind, so one made for an earlier workload is reused.
      if (access(path.c_str(), R_OK) == 0) continue;
      if (generate_file(*find_file_kind(f.kind), path, error) != 0) {
        std::fprintf(stderr, "whole_program: %s\n", error.c_str());
        return 2;
      }
      std::string text;
      if (o.verbose && read_file(path, text))
        std::printf("generated %s: %ld lines, %zu bytes, \"counter\" %ld times\n", f.kind.c_str(),
                    count_of(text, "\n"), text.size(), count_of(text, "counter"));
    }
    // Rounds are the outer loop, so slow changes in the machine's load spread over the editors
    // instead of hitting one. With 1 warm-up and 11 runs the rounds go from 0 to 11 and round 0 is
    // not measured.
    for (int round = 0; round < o.warmup + o.runs; ++round) {
      for (const Candidate& c : candidates) {
        EditorRow& row = report.rows[c.row];
        // Holds the first setup error; the later setup steps and the session itself go ahead only
        // while it is empty.
        std::string why = prepare_run(w, base, cache);
        std::vector<std::string> environment = clean_environment(*c.editor, base + "/run");
        if (why.empty() && !c.editor->settings.empty()) {
          why = write_settings_file(*c.editor, base + "/run");
          // Names the directory of the settings file, not the file.
          environment.push_back("QUORVANE_INI=" + base + "/run/ini");
        }
        SessionResult result;
        for (const auto& [path, source] : c.editor->home_files) {
          if (!why.empty()) break;
          // Relative sources are looked up beside the table: for "x/bench/workloads.txt" this is
          // "x/bench/". Without a slash, npos + 1 wraps to 0 and gives "", the current directory.
          std::string table_dir = o.table.substr(0, o.table.find_last_of('/') + 1);
          std::string target = base + "/run/home/" + path;
          std::string source_path = source[0] == '/' ? source : table_dir + source;
          if (run_command("mkdir -p " + quote(target.substr(0, target.find_last_of('/'))) + " && cp " +
                          quote(source_path) + " " + quote(target)) != 0)
            why = "cannot copy " + source_path;
        }
        if (why.empty()) {
          // The program's path comes first as argv[0], then the editor's general arguments, then
          // those of this workload.
          std::vector<std::string> args = {c.program};
          args.insert(args.end(), c.editor->args.begin(), c.editor->args.end());
          args.insert(args.end(), c.run->args.begin(), c.run->args.end());
          // A copy for each run, as the trace path differs between runs. Its number counts the
          // warm-ups too: after 1 warm-up the first measured run is traced as 2 but printed as run
          // 1.
          SessionOptions session = o.session;
          if (!o.trace.empty())
            session.trace_path = o.trace + "/" + w.name + "-" + c.editor->name + "-" + std::to_string(round + 1) + ".out";
          result = run_session(c.program, args, environment, base + "/run/work",
                               c.run->steps, session);
          // Completed steps are not enough; an editor that ends by a signal or with a nonzero
          // status has failed, and its files are not checked.
          if (result.ok && !(WIFEXITED(result.exit_status) && WEXITSTATUS(result.exit_status) == 0)) {
            result.ok = false;
            result.failure = "ended with " + describe_exit(result.exit_status);
          }
          if (result.ok) {
            // Has to happen before the next prepare_run() deletes the work directory.
            why = run_checks(w, cache, base + "/run/work");
            if (!why.empty()) {
              result.ok = false;
              result.failure = "check failed: " + why;
            }
          }
        } else {
          result.failure = why;
        }
        bool measured = round >= o.warmup;
        // Failures are printed even without --verbose, those of warm-up rounds included, although
        // the latter do not enter the counts.
        if (o.verbose || !result.ok) {
          std::printf("%s %s %s %d: ", w.name.c_str(), c.editor->name.c_str(), measured ? "run" : "warm-up",
                      measured ? round - o.warmup + 1 : round + 1);
          if (result.ok) {
            std::printf("%.1f ms, cpu %.1f ms, rss %ld KB, %ld bytes; steps", result.wall_ms, result.cpu_ms,
                        result.peak_rss_kb, result.bytes_out);
            for (double t : result.step_ms) std::printf(" %.1f", t);
            if (result.paced_keys)
              std::printf("; %ld paced keys (%ld silent), %.1f bytes/key, %.1f us/key", result.paced_keys,
                          result.silent_keys, static_cast<double>(result.paced_bytes) / result.paced_keys,
                          result.paced_cpu_us / result.paced_keys);
            std::printf("\n");
          } else {
            std::printf("FAILED: %s\n", result.failure.c_str());
            if (!result.screen.empty()) std::printf("--- screen ---\n%s--------------\n", result.screen.c_str());
          }
          std::fflush(stdout);
        }
        if (!measured) continue;
        if (result.ok) {
          add_result(row, result);
        } else {
          ++row.failed;
          row.failures.push_back(result.failure);
        }
      }
    }
    // Needs the complete series, since a ratio is taken between final medians.
    compute_ratios(report);
    print_table(report, o.runs);
    std::fflush(stdout);
    reports.push_back(std::move(report));
  }
  // A session of one step that just waits for the program to end; /bin/true needs no keys.
  Step end;
  end.until = Until::exit;
  SessionResult floor = run_session("/bin/true", {"/bin/true"}, {}, base, {end}, o.session);
  if (floor.ok) std::printf("\nfloor: /bin/true started the same way peaks at %ld KB\n", floor.peak_rss_kb);
  // A report that cannot be written is announced on stderr but does not alter the exit status.
  if (!o.csv.empty() && write_csv(o.csv, reports) != 0) std::fprintf(stderr, "whole_program: cannot write %s\n", o.csv.c_str());
  if (!o.json.empty() && write_json(o.json, reports, nproc, o.runs) != 0)
    std::fprintf(stderr, "whole_program: cannot write %s\n", o.json.c_str());
  // With --keep, the generated originals and the directory of the last run remain for inspection.
  if (!o.keep) run_command("rm -rf " + quote(base));
  else std::printf("kept %s\n", base.c_str());
  // Status 2 is for setup errors; failed runs show only in the reports.
  return 0;
}
