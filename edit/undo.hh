// Undo: every file keeps a stack of records of its text changes in one
// heap block, shared by its sister windows.  The dispatcher calls the
// recorder before and after every command (`undo_before`, `undo_after`);
// only commands that change text leave a record.  UNDO first moves the
// cursor to the newest change when it stands elsewhere and, on the next
// press, reverses the change, mostly by sending ordinary commands through
// the dispatcher with recording suspended.  A save releases the records.
// The recorder lives in undo_record.cc, the replay in undo_replay.cc; what
// they share is in undo_internal.hh.
//
// A replace command records itself (undo_replace_line): all the lines one
// command changed make one record, so one UNDO gives back the text as it
// was before the command, whether it replaced one match or all of them.
// The record's data is a chain (through `next`) of line copies, one for
// each changed line, holding its text as it was before the command's first
// replacement on it, in the order the command met the lines; since a
// replacement never adds or removes lines, each copy's line number (kept
// in the copy's back link, which a line outside any list does not use)
// names the line its text goes back to.
//
// The record array is packed: 16 bytes a record, so the most it holds
// (1000) still fits in one heap block with 32-bit line numbers and 16-bit
// screen coordinates.  The command a record stands for is kept as a small
// kind number; `data` holds either the attached heap data or, for the
// character commands, the character saved.
//
// Invariants:
//   1. undo_count <= undo_capacity <= UNDO_MAX_RECORDS, the capacity a
//      multiple of UNDO_GROWTH, and undo_records is 0 exactly when the
//      capacity is 0.  Every sister window holds the same three fields.
//   2. A record's data belongs to the record: it is freed with it, or
//      becomes part of the file when UNDO puts saved lines back.
//   3. Nothing is recorded while UNDO_SUSPEND is set or in a READ_ONLY
//      window, except a replacement: no replay ever replaces, and the
//      blocking loop suspends recording only for its cursor moves.
//   4. The records always describe the text: a change the recorder cannot
//      record (no memory for the record or its data, a line that does not
//      come in) and a reversal that stops part-way release the whole
//      history, since older records would then replay onto text that has
//      moved under them.  A replacement is never made without its record:
//      when the record cannot take the line, the replace command stops.
//   5. Records are in the order of the changes they undo.  A record made
//      while a recorded command is still under way (a replacement inside
//      the blocking loop) goes below that command's record, which is
//      finished after it.  When that command has no record (it could not
//      be made), its change goes unrecorded, so the replacement releases
//      the history instead of recording.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"
#include "vm/heap.hh"

constexpr uint16_t UNDO_MAX_RECORDS = 1000;
constexpr uint16_t UNDO_GROWTH = 50;

// The two steps of undo_record.
constexpr int UNDO_BEFORE = 1;
constexpr int UNDO_AFTER = 2;

// In a record's state_byte: the deletion joined two lines.
constexpr uint8_t UNDO_JOIN = 0x40;

// What a record stands for.  UNDO_KIND_NONE never comes from the recorder.
enum UndoKind : uint8_t {
    UNDO_KIND_NONE = 0,
    UNDO_KIND_TYPED,           // a character below 0x100
    UNDO_KIND_NEW_LINE,        // NewLine 0x1017
    UNDO_KIND_DEL_CUR_CHAR,    // 0x2000
    UNDO_KIND_DEL_LAST_CHAR,   // 0x2001
    UNDO_KIND_DEL_LINE,        // 0x2002
    UNDO_KIND_DEL_EOL,         // 0x2003
    UNDO_KIND_INS_LINE,        // the block group's InsLine 0x400C
    UNDO_KIND_BLOCKING_LINE,   // 0x400D
    UNDO_KIND_BLOCKING_BLOCK,  // 0x400E
    UNDO_KIND_INS_BLOCK,       // 0x4010
    UNDO_KIND_REPLACE,         // one ReplaceFwd or ReplaceRev command's replacements
};

struct __attribute__((packed)) UndoRecord {
    uint16_t column;       // the window's 1-based column
    uint32_t line_number;
    uint16_t cursor_x;     // screen column
    uint16_t cursor_y;     // screen row
    uint8_t kind;          // UndoKind
    uint8_t state_byte;    // low byte of window_flags (+ UNDO_JOIN); the action letter of a block record
    uint32_t data;         // DelLine, DelEOL, block and replace records: a VmHandle or 0; else the saved character
};
static_assert(sizeof(UndoRecord) == 16);
static_assert(sizeof(UndoRecord) * UNDO_MAX_RECORDS <= 16380);

// The positions and sizes of a block insertion or cut, and for a cut the
// copies of the lines it took (linked through next and prev).
struct __attribute__((packed)) BlockUndoRecord {
    uint32_t first_line_number;
    uint16_t first_column;  // 0-based first index of the column range
    VmHandle first_copy;    // Cut only
    uint32_t last_line_number;
    uint16_t end_column;    // 0-based exclusive end of the column range
    VmHandle last_copy;     // Cut only
    uint16_t block_type;    // BlockingLine or BlockingBlock
};

// The command code a kind stands for (a typed record gives 'a' as any
// character would do); 0 for UNDO_KIND_NONE.
[[nodiscard]] uint16_t undo_kind_code(uint8_t kind);

// The recorder.  Before: makes a record when the command will change text
// (RESULT_NO_MEMORY, the history released, when the array or the record's
// data cannot be made).
// After: completes or drops the record the before step of the same command
// made.  Always RESULT_DONE in after mode.
[[nodiscard]] uint16_t undo_record(EditBuffer* window, uint16_t code, int mode);

// The two steps shaped as dispatcher entries (undo_before, undo_after).
[[nodiscard]] uint16_t undo_before(EditBuffer* window, uint16_t code);
[[nodiscard]] uint16_t undo_after(EditBuffer* window, uint16_t code);

// UNDO (0x300F): "Nothing to undo" when there is no record; else moves to
// the newest change or reverses it.  RESULT_DONE, or RESULT_NO_MEMORY when
// the change's place cannot be reached (the record stays) or the reversal
// stopped part-way (the history is released) without a step the
// dispatcher has reported already.
[[nodiscard]] uint16_t undo_command(EditBuffer* window);

// Frees every record's data and the array; count and capacity become 0
// (in the sister windows too).  Installed as the save hook.
void undo_clear(EditBuffer* window);

// One replace command's record while the command runs; zero-initialised
// by the command, filled by undo_replace_line.
struct UndoReplaceRun {
    bool started;               // the record exists
    uint16_t index;             // its slot
    VmHandle tail;              // the last line copy of its chain
    uint32_t last_line_number;  // the line that copy belongs to
};

// Before a replacement on `line`, the line_number-th line of `window`: the
// command's first replacement makes its record, and the first replacement
// on each line keeps a copy of the line as it is now.  Called once the
// replacement is sure to be written, just before the line changes.  False,
// with the record as it was, when out of memory: the replacement must not
// be made (the ones before it stay undoable).
[[nodiscard]] bool undo_replace_line(EditBuffer* window, UndoReplaceRun* run, VmHandle line, uint32_t line_number);

// After a replacement: the record takes the cursor's place, so that UNDO
// right after the command reverses it at once.
void undo_replace_moved(EditBuffer* window, const UndoReplaceRun* run);

// The invariant checker for tests: null when the window's undo fields hold
// invariant 1 (its sisters' fields included), the array's block is in use,
// every record has a kind and the heap data of each record is in use;
// otherwise the first broken one.
[[nodiscard]] const char* undo_check(const EditBuffer* window);

// The newest record, locked (valid as a vm_lock pointer is), or null.
[[nodiscard]] UndoRecord* undo_newest(const EditBuffer* window);
