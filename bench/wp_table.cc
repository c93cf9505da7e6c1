// Workload table parsing, generated files and generated key texts.
#include "bench/wp_table.hh"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace wp {

// ---------------------------------------------------------------------------
// Generated files

namespace {

// splitmix64: small, fast and the same on every platform.
struct Random {
  uint64_t state;
  // Unsigned 64-bit arithmetic wraps by definition, so the additions and products need no overflow
  // check.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value from 0 to n - 1; n must be positive, since 0 would divide by zero. Each call
  // advances the state, so adding, dropping or reordering a draw changes all the text generated
  // after it.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// N comes from the array itself, so a list can grow without another edit, but a new length changes
// which entry each later draw selects.
template <size_t N>
const char* pick(Random& r, const char* const (&list)[N]) {
  return list[r.below(static_cast<int>(N))];
}

// Identifiers; none of them contains "counter".
const char* const plain_names[] = {
    "running_total", "buffer_length", "item_offset", "scan_index", "limit_value",
    "page_count",    "node_next",     "node_prev",   "entry_key",  "hash_seed",
    "field_width",   "column_start",  "row_finish",  "state_flags", "mask_bits",
    "level_depth",   "result_code",   "window_left", "window_right", "ready_queue",
    "pending_work",  "block_size",    "token_kind",  "frame_base"};
// Each holds "counter" exactly once.
const char* const counter_names[] = {"counter", "tick_counter", "counter_limit", "line_counter"};
// The verbs, nouns and comment words must stay free of "counter" too: they go into the text
// without being counted in counter_matches_.
const char* const verbs[] = {"update", "scan", "reset", "merge", "split", "check", "load", "store",
                             "find",   "sort", "parse", "emit", "fold",  "trim",  "grow", "walk"};
const char* const nouns[] = {"table", "list",  "block", "page",   "line",  "word",   "token", "frame",
                             "cache", "queue", "record", "field", "range", "window", "buffer", "entry"};
const char* const comment_words[] = {"the",  "running", "total",  "of",     "each",  "line",  "keeps",
                                     "work", "small",   "until",  "next",   "pass",  "values", "are",
                                     "checked", "here", "before", "use",    "and",   "after", "kept"};

// Statement templates: '$' an identifier slot, '%' a function name.
const char* const statements[] = {
    "$ = $ + $;",          "$ += $;",              "$ = $ * 2 + $;",        "if ($ > $) $ = $;",
    "$[$] = $ ^ $;",       "$ = %($, $);",         "%(&$, sizeof $);",      "$ -= $ >> 1;",
    "$ = ($ & 0xff) | $;", "$ = $ ? $ : $;",       "$++;",                  "$ = %($);"};
// Each opener ends with one open brace, which function() closes with one line of its own.
const char* const openers[] = {"if ($ < $) {", "while ($ != 0) {", "for ($ = 0; $ < $; $++) {",
                               "switch ($) {"};

// Writes one file line by line. emit() keeps the totals of lines and bytes, and wanted_counters()
// and padded() compare these with the kind's targets to steer the next line, so the text is built
// to fit the position where it will be written.
class Generator {
 public:
  Generator(const FileKind& kind, FILE* out) : kind_(kind), out_(out), random_{0x5eed0001u} {}

  // Three header lines and one end line are fixed, so a kind needs at least 4 lines for the count
  // to come out exactly.
  void run() {
    emit("/* wpbench top: generated C-like source for the whole-program benchmark */");
    emit("#include <stddef.h>");
    emit("");
    while (kind_.lines - lines_ > 1) {
      // One line is held back for the end marker: with 200 lines and 3 written, room is 196. A
      // function needs 6 lines besides its body, so when fewer than 9 are left, single comment
      // lines fill the gap.
      long room = kind_.lines - lines_ - 1;
      if (room >= 9) function(room);
      else emit(padded(comment_line(), true));
    }
    emit("/* wpbench end: " + std::to_string(kind_.lines) + " lines */");
  }

 private:
  // The text must hold no newline of its own, because each call counts as one line. Write errors
  // are not looked at here; generate_file() asks the stream at the end.
  void emit(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    bytes_ += static_cast<long>(text.size()) + 1;
    ++lines_;
  }

  std::string function_name() {
    return std::string(pick(random_, verbs)) + "_" + pick(random_, nouns) + "_" +
           std::to_string(++functions_);
  }

  // How many counter names the next line should carry, given its slots.
  int wanted_counters(int slots) {
    // The test for no slots also protects the clamp below, whose upper bound must not be less than
    // its lower bound of 1.
    if (kind_.lines == 0 || slots == 0) return 0;
    long at = lines_ + 1;
    long want_lines = at * kind_.counter_lines / kind_.lines;
    long want_matches = at * kind_.counter_matches / kind_.lines;
    // Lines without slots, such as a lone brace, fall behind the target, and the next lines with
    // slots catch up. This test keeps the number of counter lines from running ahead of its share.
    if (counter_lines_ >= want_lines) return 0;
    return static_cast<int>(std::clamp<long>(want_matches - counter_matches_, 1, slots));
  }

  // Fills a template's slots; some of them get counter names.
  std::string fill(const char* text) {
    int slots = static_cast<int>(std::count(text, text + std::char_traits<char>::length(text), '$'));
    int counters = wanted_counters(slots);
    // The totals are raised before the line is written, so each filled text must be emitted, and
    // as one line; text thrown away would still count.
    if (counters > 0) {
      ++counter_lines_;
      counter_matches_ += counters;
    }
    std::string out;
    // The counter names take neighbouring slots, starting at a random one where they all fit: with
    // 4 slots and 2 counters the start is 0, 1 or 2. If they need all the slots, the start is 0
    // and no number is drawn.
    int slot = 0, first_counter = slots > counters ? random_.below(slots - counters + 1) : 0;
    for (const char* p = text; *p; ++p) {
      if (*p == '$') {
        bool counter = slot >= first_counter && slot < first_counter + counters;
        out += counter ? pick(random_, counter_names) : pick(random_, plain_names);
        ++slot;
      } else if (*p == '%') {
        // These names lack the number that function_name() appends, so a call in a statement does
        // not match a generated definition.
        out += pick(random_, verbs);
        out += '_';
        out += pick(random_, nouns);
      } else {
        out += *p;
      }
    }
    return out;
  }

  std::string comment_line() {
    std::string text = "/* $ holds the";
    // Adds 2 to 5 words. The text has a single '$', so a comment line can carry at most one
    // counter name.
    for (int i = random_.below(4) + 2; i > 0; --i) {
      text += ' ';
      text += pick(random_, comment_words);
    }
    return fill((text + " */").c_str());
  }

  // Adds a trailing comment when the file is behind its byte target.
  std::string padded(const std::string& line, bool may_pad) {
    if (!may_pad || kind_.bytes == 0) return line;
    // Compares the bytes due by the end of this line with the bytes written plus this line and its
    // newline. A kind with 0 bytes has returned above and keeps its natural length.
    long target = (lines_ + 1) * kind_.bytes / kind_.lines;
    long missing = target - (bytes_ + static_cast<long>(line.size()) + 1);
    if (missing < 10) return line;
    // The cap spreads a large shortfall over several lines instead of making one very long line.
    missing = std::min<long>(missing, 48);
    std::string comment = line + "\t/*";
    size_t limit = line.size() + static_cast<size_t>(missing) - 3;
    while (comment.size() < limit) {
      comment += ' ';
      comment += pick(random_, comment_words);
    }
    return comment + " */";
  }

  std::string indent(int level) const {
    std::string out;
    for (int i = 0; i < level; ++i) {
      // Style 2 at level 2 gives one tab and then four spaces.
      if (style_ == 0 || (style_ == 2 && i == 0)) out += '\t';
      else out += "    ";
    }
    return out;
  }

  void statement(int level) { emit(padded(indent(level) + fill(pick(random_, statements)), true)); }

  // One function of at most `room` lines (room >= 9).
  void function(long room) {
    // The style is drawn once per function, so its lines are indented alike while the file as a
    // whole mixes styles.
    style_ = random_.below(3);
    // The body has 6 to 28 lines, less when room is short: a room of 9 leaves 3. The other 6 lines
    // are the comment, the signature, two braces, the return and the blank line.
    long body = std::min<long>(random_.below(23) + 6, room - 6);
    std::string name = function_name();
    emit(padded(comment_line(), true));
    emit(fill(("static int " + name + "(int $, int $)").c_str()));
    emit("{");
    while (body > 0) {
      if (body >= 4 && random_.below(5) == 0) {
        // The block costs inner + 2 lines, for the opener and its closing brace. Limiting inner to
        // body - 2 keeps body from going below zero: with body 4, inner is at most 2.
        long inner = std::min<long>(random_.below(4) + 1, body - 2);
        emit(padded(indent(1) + fill(pick(random_, openers)), true));
        for (long i = 0; i < inner; ++i) statement(2);
        emit(indent(1) + "}");
        body -= inner + 2;
      } else {
        statement(1);
        --body;
      }
    }
    emit(padded(indent(1) + fill("return $;"), true));
    emit("}");
    emit("");
  }

  // Held by reference, so the kind must outlive the generator.
  const FileKind& kind_;
  FILE* out_;
  Random random_;
  // bytes_ includes the newlines. counter_lines_ and counter_matches_ describe what fill() has
  // placed, not what was asked for.
  long lines_ = 0, bytes_ = 0, counter_lines_ = 0, counter_matches_ = 0;
  long functions_ = 0;
  int style_ = 0;  // 0 tabs, 1 spaces, 2 a tab then spaces
};

// Columns are name, lines, bytes, counter lines and counter matches. Lines is a divisor above, so
// it must not be 0. Each kind puts counter names on 60 percent of its lines.
const FileKind file_kinds[] = {
    {"small", 200, 0, 120, 167},
    {"medium", 60000, 3500000, 36000, 50000},
    {"large", 600000, 40000000, 360000, 500000},
    {"huge", 6000000, 400000000, 3600000, 5000000},
};

std::string make_words() {
  static const char* const words[] = {
      "alpha", "bravo",  "delta",  "echo",   "golf",   "hotel",  "india",  "lima",  "mike",
      "oscar", "papa",   "quebec", "romeo",  "sierra", "tango",  "victor", "xray",  "yankee",
      "zulu",  "amber",  "basil",  "cedar",  "dune",   "ember",  "fjord",  "grove", "harbor",
      "inlet", "juniper", "kettle", "lantern", "meadow", "nectar", "orchard", "pebble", "quill",
      "river", "saddle", "timber", "umber",  "valley", "willow", "yarrow", "zephyr"};
  const size_t total = 5000, width = 46;
  Random random{0x5eed0002u};
  std::string out;
  while (out.size() < total) {
    // One character is kept back for the Enter, so the text ends at exactly 5000. With 30
    // characters left, room is 29, the padding fills the line to 29 and the Enter makes 30.
    size_t room = std::min(width, total - out.size() - 1);  // characters before the Enter
    std::string line;
    for (;;) {
      std::string word = pick(random, words);
      size_t need = word.size() + (line.empty() ? 0 : 1);
      // The word that does not fit is dropped, not carried over to the next line.
      if (line.size() + need > room) break;
      if (!line.empty()) line += ' ';
      line += word;
    }
    while (line.size() < room && total - out.size() <= width + 1) line += 's';  // the last line fills up
    out += line;
    out += '\r';
  }
  return out;
}

}  // namespace

const FileKind* find_file_kind(std::string_view name) {
  // The pointer returned refers to the static array and stays valid for the whole program.
  for (const FileKind& kind : file_kinds)
    if (name == kind.name) return &kind;
  return nullptr;
}

int generate_file(const FileKind& kind, const std::string& path, std::string& error) {
  // Binary mode keeps newlines as single bytes, so the size matches the generator's count. An
  // existing file is truncated.
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    error = "cannot create " + path;
    return -1;
  }
  Generator(kind, out).run();
  // The error flag must be read before fclose() ends the stream's life. fclose() can itself fail
  // when it flushes the last buffer, so both results count; a partly written file stays at the
  // path.
  bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) {
    error = "cannot write " + path;
    return -1;
  }
  return 0;
}

const std::string* generated_text(std::string_view name) {
  // Built on the first call and kept, so callers get the same pointer each time.
  static const std::string words = make_words();
  if (name == "words") return &words;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Keys

std::vector<std::string> split_keys(std::string_view keys) {
  // No byte is dropped or changed: the pieces joined in order give the input back.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < keys.size()) {
    size_t start = i;
    unsigned char c = static_cast<unsigned char>(keys[i++]);
    // An ESC at the very end of the script has nothing to join and becomes a key by itself.
    if (c == 0x1B && i < keys.size()) {
      unsigned char next = static_cast<unsigned char>(keys[i]);
      if (next == '[') {  // CSI: parameters up to a final byte
        // ESC [ 1 ; 5 C becomes one key of six bytes. A sequence without a final byte takes the
        // rest of the script.
        ++i;
        while (i < keys.size() && !(keys[i] >= 0x40 && keys[i] <= 0x7E)) ++i;
        if (i < keys.size()) ++i;
      } else if (next == 'O' && i + 1 < keys.size()) {  // SS3 and one byte
        i += 2;
      } else if (next != 0x1B) {  // Alt and one character
        // Taking over the character lets the UTF-8 step below see its lead byte, so ESC C3 A9
        // stays one key.
        c = next;
        ++i;
      }
    }
    if (c >= 0xC0) {  // the rest of a UTF-8 character
      while (i < keys.size() && (static_cast<unsigned char>(keys[i]) & 0xC0) == 0x80) ++i;
    }
    out.emplace_back(keys.substr(start, i - start));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Table file

namespace {

struct Token {
  std::string text;
  // Lets the parser tell a quoted "--" or "pending" from the bare word, and "@words" as literal
  // text from the generated text.
  bool quoted = false;
};

// Splits one logical line into words and quoted strings ("..." with C
// escapes, \e for ESC); @name stands for a generated text.
int tokenize(const std::string& line, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      // A '#' starts a comment only where a token could start; inside a word or a quoted string it
      // is an ordinary character.
      break;
    } else if (c == '"') {
      Token token{"", true};
      ++i;
      while (i < line.size() && line[i] != '"') {
        char d = line[i++];
        if (d != '\\') {
          token.text += d;
          continue;
        }
        // A backslash as the last character leaves the loop without a closing quote and so ends in
        // the unterminated string error.
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case 'r': token.text += '\r'; break;
          case 'n': token.text += '\n'; break;
          case 't': token.text += '\t'; break;
          case 'e': token.text += '\x1b'; break;
          // Just the one digit is read, so \012 gives a zero byte followed by the characters 1 and
          // 2.
          case '0': token.text += '\0'; break;
          case 'x': {
            // Takes at most two digits, unlike C, so \x1bc is ESC followed by the letter c.
            int value = 0, digits = 0;
            while (digits < 2 && i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
              char h = line[i++];
              // Setting bit 0x20 turns an upper-case hex letter into lower case: for \x1B, 1 * 16
              // + 11 gives 27.
              value = value * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
              ++digits;
            }
            if (digits == 0) {
              error = "\\x without hex digits";
              return -1;
            }
            token.text += static_cast<char>(value);
            break;
          }
          default: token.text += e; break;
        }
      }
      if (i >= line.size()) {
        error = "unterminated string";
        return -1;
      }
      ++i;
      out.push_back(std::move(token));
    } else {
      // A quote inside a bare word is an ordinary character, so NAME="a b" splits into two words;
      // the whole entry must be quoted to hold a space.
      Token token;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') token.text += line[i++];
      out.push_back(std::move(token));
    }
  }
  return 0;
}

// A string operand: a quoted string or @name.
bool string_value(const Token& token, std::string& out) {
  if (token.quoted) {
    out = token.text;
    return true;
  }
  if (token.text.size() > 1 && token.text[0] == '@') {
    const std::string* text = generated_text(std::string_view(token.text).substr(1));
    if (!text) return false;
    out = *text;
    return true;
  }
  // A bare word is no string. The loop over key strings in parse_steps() relies on this to stop at
  // the next step word.
  return false;
}

bool declared_file(const Workload& w, const std::string& name) {
  for (const WorkFile& f : w.files)
    if (f.name == name) return true;
  return false;
}

// Starts at the token after "--". Key words collect bytes into `step`, and an end word closes it;
// `open` says that keys are waiting for their end. An end word without keys before it makes a step
// that types nothing.
int parse_steps(const std::vector<Token>& t, size_t i, Run& run, std::string& error) {
  Step step;
  bool open = false;
  auto finish = [&](Until until) {
    step.until = until;
    run.steps.push_back(step);
    step = Step{};
    open = false;
  };
  while (i < t.size()) {
    const std::string& word = t[i].text;
    if (t[i].quoted) {
      error = "a string must follow keys, paced or wait";
      return -1;
    }
    if (word == "keys" || word == "paced") {
      // A paced step may be followed directly by more keys, because its echoes end it: paced "abc"
      // keys "q" exit gives two steps. A burst has no such end of its own and must name one.
      if (open) {
        if (!step.paced) {
          error = "keys without an end (wait, exit or quiet)";
          return -1;
        }
        finish(Until::echoed);
      }
      step.paced = (word == "paced");
      ++i;
      std::string value;
      size_t count = 0;
      while (i < t.size() && string_value(t[i], value)) {
        // Several strings in a row join into one key text, so quoted parts and generated text can
        // be mixed.
        step.keys += value;
        ++i;
        ++count;
      }
      if (count == 0) {
        error = word + " needs a string or @text";
        return -1;
      }
      open = true;
    } else if (word == "wait") {
      if (i + 1 >= t.size() || !string_value(t[i + 1], step.text)) {
        error = "wait needs a string";
        return -1;
      }
      i += 2;
      finish(Until::text);
    } else if (word == "exit") {
      ++i;
      finish(Until::exit);
    } else if (word == "quiet") {
      // atoi() gives 0 for text that is no number, so the same test rejects words, zero and
      // negative values.
      if (i + 1 >= t.size() || (step.quiet_ms = std::atoi(t[i + 1].text.c_str())) <= 0) {
        error = "quiet needs milliseconds";
        return -1;
      }
      i += 2;
      finish(Until::quiet);
    } else {
      error = "unknown step word '" + word + "'";
      return -1;
    }
  }
  if (open) {
    if (!step.paced) {
      error = "keys without an end (wait, exit or quiet)";
      return -1;
    }
    finish(Until::echoed);
  }
  // The empty test must come first, since back() needs an element.
  if (run.steps.empty() || run.steps.back().until != Until::exit) {
    error = "the last step must end with exit";
    return -1;
  }
  return 0;
}

// Needs at least one token. Lines after a workload line belong to the latest workload, so the
// order of lines in the table matters.
int parse_line(const std::vector<Token>& t, Table& table, std::string& error) {
  const std::string& head = t[0].text;
  Workload* w = table.workloads.empty() ? nullptr : &table.workloads.back();
  if (head == "editor") {
    if (t.size() < 3) {
      error = "editor NAME PROGRAM [ARG...]";
      return -1;
    }
    Editor e{t[1].text, t[2].text, {}, {}, {}};
    for (size_t i = 3; i < t.size(); ++i) e.args.push_back(t[i].text);
    table.editors.push_back(std::move(e));
  } else if (head == "env") {
    if (t.size() != 3 || t[2].text.find('=') == std::string::npos) {
      error = "env EDITOR NAME=VALUE";
      return -1;
    }
    // An env line must come after its editor line, as must setting, home and run lines; the first
    // editor of that name gets the entry.
    for (Editor& e : table.editors)
      if (e.name == t[1].text) {
        e.env.push_back(t[2].text);
        return 0;
      }
    error = "env for an undeclared editor";
    return -1;
  } else if (head == "setting") {
    if (t.size() != 3 || t[2].text.find('=') == std::string::npos) {
      error = "setting EDITOR NAME=VALUE";
      return -1;
    }
    for (Editor& e : table.editors)
      if (e.name == t[1].text && e.program == "@quorvane") {
        e.settings.push_back(t[2].text);
        return 0;
      }
    error = "setting for an editor other than @quorvane";
    return -1;
  } else if (head == "home") {
    if (t.size() != 4) {
      error = "home EDITOR PATH SOURCE";
      return -1;
    }
    for (Editor& e : table.editors)
      if (e.name == t[1].text) {
        e.home_files.emplace_back(t[2].text, t[3].text);
        return 0;
      }
    error = "home for an undeclared editor";
    return -1;
  } else if (head == "workload") {
    if (t.size() < 2) {
      error = "workload NAME \"description\"";
      return -1;
    }
    table.workloads.push_back(Workload{t[1].text, t.size() > 2 ? t[2].text : "", {}, {}, {}});
  } else if (!w) {
    // The lines handled further down store into a workload, so this test guards their use of `w`.
    error = "'" + head + "' before the first workload";
    return -1;
  } else if (head == "file") {
    if (t.size() != 3 || !find_file_kind(t[2].text)) {
      error = "file NAME KIND (kinds: small, medium, large)";
      return -1;
    }
    w->files.push_back(WorkFile{t[1].text, t[2].text});
  } else if (head == "check") {
    // The file line must come before the check that uses it, in the same workload.
    if (t.size() < 3 || !declared_file(*w, t[2].text)) {
      error = "check KIND FILE ... with a declared file";
      return -1;
    }
    Check c;
    c.file = t[2].text;
    const std::string& kind = t[1].text;
    if (kind == "same" && t.size() == 3) {
      c.kind = Check::same;
    } else if (kind == "inserted" && t.size() >= 4) {
      c.kind = Check::inserted;
      for (size_t i = 3; i < t.size(); ++i) {
        std::string value;
        if (!string_value(t[i], value)) {
          error = "check inserted FILE STRING...";
          return -1;
        }
        c.text += value;
      }
      // Typed text has CR for Enter while the saved file has LF, so a check can repeat the strings
      // of the key step.
      std::replace(c.text.begin(), c.text.end(), '\r', '\n');
    } else if (kind == "replaced" && t.size() == 5 && t[3].quoted && t[4].quoted) {
      c.kind = Check::replaced;
      c.from = t[3].text;
      c.to = t[4].text;
    } else if (kind == "copied" && t.size() == 4 && std::atol(t[3].text.c_str()) > 0) {
      c.kind = Check::copied;
      c.count = std::atol(t[3].text.c_str());
    } else {
      error = "check same FILE | inserted FILE STRING... | replaced FILE \"FROM\" \"TO\" | copied FILE N";
      return -1;
    }
    w->checks.push_back(std::move(c));
  } else if (head == "run") {
    if (t.size() < 2) {
      error = "run EDITOR [pending] [ARG...] -- STEPS";
      return -1;
    }
    Run run;
    run.editor = t[1].text;
    bool known = false;
    for (const Editor& e : table.editors) known = known || e.name == run.editor;
    if (!known) {
      error = "run for an undeclared editor '" + run.editor + "'";
      return -1;
    }
    size_t i = 2;
    // Recognised only unquoted and directly after the editor's name; anywhere else before the "--"
    // it is an ordinary argument.
    if (i < t.size() && !t[i].quoted && t[i].text == "pending") {
      run.pending = true;
      ++i;
    }
    while (i < t.size() && !(t[i].text == "--" && !t[i].quoted)) run.args.push_back(t[i++].text);
    if (i >= t.size()) {
      error = "run without -- and steps";
      return -1;
    }
    // Returning before the push keeps a half-parsed run out of the workload.
    if (parse_steps(t, i + 1, run, error) != 0) return -1;
    w->runs.push_back(std::move(run));
  } else {
    error = "unknown line '" + head + "'";
    return -1;
  }
  return 0;
}

}  // namespace

int load_table(const std::string& path, Table& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return -1;
  }
  // Filled locally and moved out at the end, so `out` is unchanged when an error is returned.
  Table table;
  std::string line, logical;
  int number = 0, start = 0;
  while (std::getline(in, line)) {
    ++number;
    // A joined line is reported under the number of its first physical line.
    if (logical.empty()) start = number;
    // Lines are joined before comments are recognised, so a comment ending in a backslash takes in
    // the next line as well. The added space separates words across the break and also ends up
    // inside a string that is split there.
    if (!line.empty() && line.back() == '\\') {  // continued on the next line
      line.pop_back();
      logical += line + ' ';
      continue;
    }
    logical += line;
    std::vector<Token> tokens;
    std::string why;
    // Blank and comment lines give no tokens and are skipped here, because parse_line() reads the
    // first token unchecked.
    if (tokenize(logical, tokens, why) != 0 || (!tokens.empty() && parse_line(tokens, table, why) != 0)) {
      error = path + ":" + std::to_string(start) + ": " + why;
      return -1;
    }
    // parse_line() does not know line numbers, so the number is set afterwards on the run it has
    // just added to the last workload.
    if (!tokens.empty() && tokens[0].text == "run") table.workloads.back().runs.back().line = start;
    logical.clear();
  }
  out = std::move(table);
  return 0;
}

}  // namespace wp
