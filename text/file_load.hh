// Loading files into line lists: checking names, making them absolute with
// their mode prefixes, reading text files line by line (or binary files
// record by record) into a window's line list with tab expansion, reporting
// what was read, opening auxiliary files (key maps, macros) with their
// questions, and opening a file in a new window or sharing the lines of a
// window that already shows it.
//
// What a load guarantees:
//   1. Nothing of the file is lost.  A line longer than the reader's buffer
//      is read on; a line longer than one heap line can hold (see
//      `line_length_limit`) is split into pieces for viewing, and the window
//      then opens READ_ONLY with FORMAT_SPLIT_LINES, which `save_file`
//      refuses, so no break the user did not type is ever written.
//   2. A file that exists but cannot be opened or read is reported and
//      gives no lines at all; it is never taken for an empty file.
//   3. Out of heap memory releases every line built; the window keeps what
//      it had (no lines).
//   4. Every list ends with one extra empty line after the file's lines.
//   5. The file's format is recorded in the window's `file_format` (see
//      core/edit_buffer.hh): CR LF when the first line end was CR LF, the
//      split lines, records (read binary), NUL bytes in a text file (the
//      window then opens READ_ONLY and says why).  Saving writes it back
//      that way, whatever mode a sister window on the same lines is in.
//   6. A name that cannot be looked up (no search permission, a loop of
//      links) or that names a device is never read and never a new file:
//      the load reports it and fails, like a file that cannot be read.
//      A Makefile's TABs are never expanded: they are its syntax.
//
// Buffers: the reader keeps its chunk of the file in `file_buffer` between
// calls of `read_text_line`, so only one text file is read at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit_buffer.hh"
#include "vm/heap.hh"

// The shared file buffer (the reader's chunks, the writer's output) and the
// buffer that receives an expanded or a compressed line.  The second holds
// the longest line any heap page size allows.
constexpr size_t FILE_BUFFER_SIZE = 16000;
constexpr size_t EXPANSION_BUFFER_SIZE = 65536;
extern char file_buffer[FILE_BUFFER_SIZE];
extern char expansion_buffer[EXPANSION_BUFFER_SIZE];

// Results of check_file_name.
constexpr int NAME_BAD = 0;        // unusable: empty, ends in "/", a directory, too long
constexpr int NAME_READ_ONLY = 1;  // an existing file without write permission
constexpr int NAME_NEW = 2;        // no such file yet
constexpr int NAME_WRITABLE = 3;   // an existing writable file

// Results of load_file, read_file_lines and open_file_in_new_window.
enum class LoadResult {
    LOAD_FAILED,     // the file could not be opened or read (reported by load_file)
    LOAD_DONE,
    LOAD_NO_MEMORY,  // out of heap memory; not reported (the command returns RESULT_NO_MEMORY)
};
using enum LoadResult;

// The most characters one line of the open heap can hold: its block of
// capacity + 15 bytes, rounded up to even, fits a page with its header and
// the page's end marker (16365 with 16 KB pages).
[[nodiscard]] uint16_t line_length_limit();

// Makes `window` a sister of `sister`: the same lines, file id, line count,
// change state, format and undo records, its flags with REDRAW; the cursor
// on the first line.  The READ_ONLY and BINARY modes the window was asked
// for are kept (a name given twice, once with -R or -B); a binary one then
// starts in overwrite mode.  Saving follows how the lines were read (FORMAT_BINARY),
// never the window's mode.
void share_lines_of_keeping_modes(EditBuffer* window, const EditBuffer* sister);
// Loads a window's file (not at start-up) with the heap's owner tag set to
// its file.
[[nodiscard]] LoadResult load_with_owner(EditBuffer* window);
// Gives `window` the shared fields of `sister` as above, reading the
// sister's file first when it has not been read yet.  LOAD_DONE or the
// load's failure.
[[nodiscard]] LoadResult share_file(EditBuffer* window, EditBuffer* sister);

// Makes a name without mode prefix absolute as set_file_name does (the
// directory part resolved; one that does not exist kept as given, under
// the current directory) into `size` bytes of `out`; false when it does not
// fit.
[[nodiscard]] bool absolute_file_name(const char* name, char* out, size_t size);

// For a name typed at the "File:" prompt (mode prefix allowed): when its
// directory part does not exist (or is no directory), shows "Directory
// does not exist: DIR" and returns true; the caller then opens nothing.
[[nodiscard]] bool report_missing_directory(const char* text);

// Checks a name, which may carry a mode prefix ("-B ", "-R ", "-BR ", "-RB ",
// either case).  NAME_BAD also for a name whose absolute form does not fit
// `file_name`.  A name whose lookup fails for another reason than "does not
// exist" (no search permission, a loop of links) is NAME_READ_ONLY, never
// NAME_NEW: loading then reports why it cannot be read.
[[nodiscard]] int check_file_name(const char* text);

// Takes the mode prefix off `text` (setting BINARY or READ_ONLY on the
// window; BINARY also clears INSERT), makes the rest absolute and stores it
// in `file_name`; the absolute name is also copied back over `text` when it
// fits `text_size`.  A relative name's directory part is resolved (symbolic
// links and ".." followed); a directory part that does not exist stays as
// given, under the current directory (saving then reports it).  False, with `file_name` untouched, when the absolute
// name does not fit `file_name` or the current directory cannot be read.
[[nodiscard]] bool set_file_name(EditBuffer* window, char* text, size_t text_size);

// Finds and removes every mode prefix word ("-b ", "-R ", "-br " ...) in a
// typed answer; returns the BINARY and READ_ONLY bits found.
uint16_t parse_mode_prefixes(char* text);

// Copies `length` bytes, every TAB becoming exactly `width` spaces, into
// at most `out_size` bytes of `out`; returns the bytes written.
[[nodiscard]] size_t expand_tabs(char* out, size_t out_size, const char* in, size_t length,
                                 int width);

// The text line reader over `file_buffer`.  `first` restarts it on a newly
// opened file.  Returns the next piece of a line (its bytes stay valid until
// the next call) with its length, or null when the file is exhausted or a
// read failed (then `line_reader.failed`).  One CR right before an LF is
// dropped; every other byte is text.  A line longer than the buffer comes
// in several pieces; all but the last have `line_reader.continues` set.
struct LineReader {
    size_t scan;           // where the next line starts in file_buffer
    size_t data_end;       // end of the valid data
    long last_read;        // bytes of the last read (0: end of file)
    bool continues;        // the piece returned is not the end of its line
    bool failed;           // a read reported an error (file_last_error)
    bool line_ended;       // the last piece returned ended at an LF
    bool saw_line_end;     // an LF has been seen
    bool first_was_crlf;   // the first LF came after a CR
    bool saw_bytes;        // the file held at least one byte
    bool at_end;           // a read came back short: the end of the file was met
};
extern LineReader line_reader;
[[nodiscard]] const char* read_text_line(bool first, size_t* length, int file);

// Reads a file into a new chain of lines followed by one empty line.
// `create_empty` gives that empty line alone (a new file).  On LOAD_DONE
// `first` and `last` name the chain, `count` grew by its length and
// `format` (may be null) holds the FORMAT_ bits found.  On LOAD_NO_MEMORY
// or LOAD_FAILED (file_last_error says why) every line built is released,
// `first` and `last` are 0 and `count` is untouched.
[[nodiscard]] LoadResult read_file_lines(uint32_t* count, VmHandle* first, VmHandle* last,
                                         const char* name, bool create_empty, uint16_t bits,
                                         uint16_t* format);

// Loads the window's file (named by `file_name`) and shows "Reading ..." or
// "New ..." on the console at start-up (unless quiet_console), else on the
// message line.  LOAD_DONE: the window holds the lines, the cursor on the
// first; a split file, or a text file holding NUL bytes, also gets
// READ_ONLY and a message saying why (see read_only_reason).
// LOAD_NO_MEMORY (not reported here) or LOAD_FAILED (reported): the window
// keeps no lines and its line fields as they were.  NOT_LOADED is cleared
// in every case, so a failing file is not read again and again.
[[nodiscard]] LoadResult load_file(EditBuffer* window, bool at_start_up, uint16_t bits);

// Why a window whose over-long lines were split on loading is read-only
// (held in a static buffer).
[[nodiscard]] const char* split_lines_reason();

// Why loading made the window read-only (its over-long lines were split,
// or a text file held NUL bytes), or null when it did not.
[[nodiscard]] const char* read_only_reason(const EditBuffer* window);

// A start-up load's report (why the window is read-only or empty) went to
// the console, which the editor's screen hides once it is shown.  This
// shows the last such report on the message line, once, and forgets it;
// nothing when there was none.
void show_start_up_load_message();

// A new window on the file named by `text` (mode prefix allowed), not yet in
// any ring; it shares the lines of a window that already shows the file.
// Null after a bad name ("Bad file name"), without memory, or when the file
// could not be read (reported).  `result` (may be null) tells them apart:
// LOAD_DONE, LOAD_FAILED (a bad name or an unreadable file, reported) or
// LOAD_NO_MEMORY (for the caller to report).
[[nodiscard]] EditBuffer* open_file_in_new_window(const char* text, uint16_t bits,
                                                  LoadResult* result = nullptr);

// Opens a key-map, macro or other auxiliary file, asking before overwriting;
// returns the handle or -1 (after its message; nothing left open).
[[nodiscard]] int open_aux_file(const char* name, bool for_writing);

// The checks and questions of open_aux_file without the opening, for a
// writer that replaces the file through a temporary one: true when the
// file may be opened (for writing: the user agreed to overwrite it, and a
// read-only one has been made writable); false after the message.
[[nodiscard]] bool aux_file_may_open(const char* name, bool for_writing);
