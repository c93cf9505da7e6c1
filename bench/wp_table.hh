// Workload table and generated inputs of the whole-program benchmark.
//
// The workloads live as data in bench/workloads.txt (the format is described
// at the top of that file): the editors with their fixed command lines, and
// per workload the generated files it needs, the key steps of each editor
// and the checks that prove the editor did the work.  This module parses
// that table, writes the generated files (deterministic: a fixed seed and a
// private generator, so every machine gets the same bytes) and produces the
// generated key texts (`@words`).
//
// Invariants of a parsed table: 1. every run names a declared editor;
// 2. every run has at least one step and its last step ends with the
// program's exit; 3. every file a run or check names is declared in its
// workload.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wp {

// How a step ends.
enum class Until {
  text,     // the text is visible on the screen
  exit,     // the program has exited
  quiet,    // no output for `quiet_ms`
  echoed,   // a paced step with nothing more: every key has been echoed
};

struct Step {
  std::string keys;       // bytes to type
  bool paced = false;     // one key at a time, each after the echo of the last
  Until until = Until::echoed;
  std::string text;       // for Until::text
  int quiet_ms = 0;       // for Until::quiet
};

// A check run on the result after the program exited; `file` is a file of
// the workload, compared with the generated original.
struct Check {
  enum Kind {
    same,       // unchanged
    inserted,   // `text` (Enter written as LF) followed by the original
    replaced,   // every `from` replaced by `to`
    copied,     // the first `count` lines followed by the original
  };
  Kind kind = same;
  std::string file;
  std::string text, from, to;
  long count = 0;
};

struct Run {
  std::string editor;
  bool pending = false;            // steps not usable yet: skipped by default
  std::vector<std::string> args;   // after the editor's fixed arguments
  std::vector<Step> steps;
  int line = 0;                    // line in the table file, for messages
};

struct WorkFile {
  std::string name;  // name in the run directory
  std::string kind;  // generated file kind (see find_file_kind)
};

struct Workload {
  std::string name, description;
  std::vector<WorkFile> files;
  std::vector<Check> checks;
  std::vector<Run> runs;
};

struct Editor {
  std::string name;
  std::string program;             // a name looked up in PATH, a path, or @quorvane
  std::vector<std::string> args;   // fixed arguments before the run's own
  std::vector<std::string> env;    // extra NAME=VALUE entries
  // @quorvane only: NAME=VALUE bytes of its settings record, written as
  // its INI file (the rest at their defaults) before every run.
  std::vector<std::string> settings;
  // Files put into the run's HOME before each run: (path under HOME, source
  // file, relative to the table's directory).
  std::vector<std::pair<std::string, std::string>> home_files;
};

struct Table {
  std::vector<Editor> editors;
  std::vector<Workload> workloads;
};

// Reads the table at `path`.  Returns 0, or -1 with `error` saying where
// and why.
[[nodiscard]] int load_table(const std::string& path, Table& out, std::string& error);

// Splits a key script into keystrokes: an escape sequence (CSI, SS3), an
// Alt key (ESC and one character), one UTF-8 character or one byte each.
std::vector<std::string> split_keys(std::string_view keys);

// A generated file kind: `lines` lines; about `bytes` bytes (0: natural
// length); about `counter_matches` occurrences of "counter" on about
// `counter_lines` lines.  The first line holds "wpbench top", the last
// "wpbench end".
struct FileKind {
  const char* name;
  long lines;
  long bytes;
  long counter_lines;
  long counter_matches;
};

// The kind of that name, or nullptr.
const FileKind* find_file_kind(std::string_view name);

// Writes a file of the kind to `path`.  Returns 0, or -1 with `error`.
[[nodiscard]] int generate_file(const FileKind& kind, const std::string& path, std::string& error);

// A generated key text by name (without the @), or nullptr: "words" is
// 5,000 characters of words, lines ended by Enter (CR).
const std::string* generated_text(std::string_view name);

}  // namespace wp
