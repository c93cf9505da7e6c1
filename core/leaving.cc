#include "core/leaving.hh"

#include "edit/move.hh"

#include <cstdio>

#include "config/history.hh"
#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/console.hh"
#include "core/emergency.hh"
#include "core/startup.hh"
#include "core/windows.hh"
#include "edit/blocks.hh"
#include "edit/undo.hh"
#include "screen/prompts.hh"
#include "screen/status_line.hh"
#include "text/file_commands.hh"
#include "text/file_save.hh"

namespace {

struct LeaveContext {
    uint16_t code;
    EditBuffer* kept = nullptr;  // the window whose edits could go nowhere
    const char* reason = "Not left: the changes could not be written anywhere";
};

HistoryPosition position_of(const SavedPosition& p) {
    return HistoryPosition{p.column, p.line_number, p.cursor_x, p.cursor_y, p.line_offset};
}

struct WritableSister {
    const EditBuffer* window;
    EditBuffer* found;
};

bool find_writable_sister(EditBuffer* s, void* context) {
    auto* c = static_cast<WritableSister*>(context);
    if (s == c->window || s->file_id != c->window->file_id) return true;
    if (s->window_flags & (READ_ONLY | NOT_LOADED | DOS_SCREEN)) return true;
    c->found = s;
    return false;
}

// The window a file is saved through: a window opened read-only on a file
// that another window edits (a name given twice, once with -R) does not
// keep those edits from the file.
EditBuffer* saving_window(EditBuffer* w) {
    if (!(w->window_flags & READ_ONLY)) return w;
    WritableSister context{w, nullptr};
    for_each_window(w, find_writable_sister, &context);
    return context.found ? context.found : w;
}

bool leave_one(EditBuffer* w, void* context) {
    auto* c = static_cast<LeaveContext*>(context);
    if (w->window_flags & (NOT_LOADED | DOS_SCREEN)) return true;
    close_file_records(w, false);
    if (c->code == SaveNone || w->change_state != CHANGED) return true;
    char line[FILE_NAME_SIZE + 4400];
    uint16_t answer = 'Y';
    if (c->code == SavePrompt) {
        snprintf(line, sizeof line, "\r\n(OS) Save %s (Y,N)", w->file_name);
        console_text(line);
        answer = read_answer();
        if (editor_ended) return false;  // a hang-up while asking ended the program
    } else {
        console_text("\r\n");
    }
    // The file is written through a window that may write it: that window
    // knows whether the file changed on disk (a read-only one never asks).
    EditBuffer* target = saving_window(w);
    if (answer == 'Y' && changed_on_disk(target)) {
        // Another program wrote the file since it was read: overwriting it
        // needs a Y, and after N the program does not end, the window
        // stays changed and the user gets it back.  The question stands on
        // a line of its own: after SavePrompt's, or on the empty line the
        // other commands began.
        snprintf(line, sizeof line, "%s(OS) %s changed on disk. Overwrite? (Y)es, (N)o",
                 c->code == SavePrompt ? "\r\n" : "\r", w->file_name);
        console_text(line);
        uint16_t overwrite = read_answer();
        if (editor_ended) return false;
        console_text("\r\n");
        if (overwrite != 'Y') {
            c->kept = w;
            c->reason = "Not left: the file changed on disk";
            return false;
        }
    }
    if (!settings.quiet_console) {
        snprintf(line, sizeof line, "\r(OS) %s\xCD\xCD\x10 %s",
                 answer == 'Y' ? "Saving \xCD\xCD\xCD" : "Not Saved ", w->file_name);
        console_text(line);
    }
    bool saved = answer != 'Y' || save_file(target) == SAVE_DONE;
    if (!saved) {
        // The file keeps its old content; the edits go to an emergency copy
        // rather than being lost as the program ends.
        char copy[FILE_NAME_SIZE + 4300];
        if (!write_emergency_copy(w, copy, sizeof copy)) {
            // Nowhere to put them: the program does not end, the window
            // stays changed and the user gets it back.
            console_text("\r\n(OS) not saved, and no copy could be written");
            c->kept = w;
            c->reason = "Not left: the changes could not be written anywhere";
            return false;
        }
        snprintf(line, sizeof line, "\r\n(OS) not saved; the changes are in %.200s", copy);
        console_text(line);
    }
    // Marked unchanged only now, so that a hang-up while the question
    // waits still finds the edits; the sister windows follow and are not
    // asked again.
    w->change_state = UNCHANGED;
    sync_sister_windows(w, 0);
    return true;
}

struct TagContext {
    const EditBuffer* closing;
    uint8_t tag;
    bool shared = false;
};

bool shares_tag(EditBuffer* w, void* context) {
    auto* c = static_cast<TagContext*>(context);
    if (w->file_id != c->closing->file_id && static_cast<uint8_t>(w->file_id & 0xFF) == c->tag) {
        c->shared = true;
        return false;
    }
    return true;
}

}  // namespace

void close_file_records(EditBuffer* window, bool release) {
    save_position(window, POSITION_LAST_PLACE);
    add_to_history(window->file_name, position_of(window->positions[POSITION_LAST_PLACE]));
    if (!release) return;
    undo_clear(window);
    TagContext context{window, static_cast<uint8_t>(window->file_id & 0xFF)};
    for_each_window(window, shares_tag, &context);
    if (!context.shared) block_state_release_owner(context.tag);
}

uint16_t leave_program(EditBuffer* window, uint16_t code) {
    previous_window = window;
    switch_window(window, dos_screen);
    LeaveContext context{code};
    for_each_window(window, leave_one, &context);
    if (context.kept == nullptr) return RESULT_QUIT;
    switch_window(dos_screen, context.kept);
    error_message(context.reason);
    return RESULT_DONE;
}

uint16_t file_group_command(EditBuffer* window, uint16_t code) {
    switch (code) {
    case SaveAll:
    case SavePrompt:
    case SaveNone:
    case SaveAllUnnamed:
        return leave_program(window, code);
    default:
        return file_command(window, code);
    }
}
