#include "core/windows.hh"

#include <algorithm>
#include <cstring>

#include "config/settings.hh"
#include "text/line_list.hh"
#include "core/console.hh"
#include "core/editor_state.hh"
#include "screen/borders.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "system/services.hh"

namespace {

// Guard against a broken ring of screens.  A real ring holds at most one
// screen per record alive, and a wild card can open thousands of files, so
// the guard grows with the records: a walk never stops short of a screen
// that is really there.
constexpr int MAX_SCREENS = 2001;

// Records made by new_edit_buffer and not yet freed.
int live_records = 0;

}  // namespace

EditBuffer* new_edit_buffer() {
    auto* window = static_cast<EditBuffer*>(system_alloc(sizeof(EditBuffer)));
    if (window == nullptr) return nullptr;
    memset(window, 0, sizeof *window);
    ++live_records;
    window->next_screen = window->prev_screen = window;
    window->next_window = window->prev_window = window;
    window->column = 1;
    window->line_number = 1;
    window->win_right = max_column;
    // A terminal of one row has no text row: the window keeps row 0, as a
    // resize leaves it, rather than a bottom above its top.
    window->win_bottom = static_cast<uint16_t>(max_row > 0 ? max_row - 1 : 0);
    window->win_width = screen_width;
    window->win_height = static_cast<uint16_t>(window->win_bottom + 1);
    window->window_flags = settings.insert_mode ? INSERT : 0;
    window->window_count = 1;
    window->change_state = UNCHANGED;
    return window;
}

void free_edit_buffer(EditBuffer* window) {
    if (window == nullptr) return;
    --live_records;
    system_free(window);
}

void insert_window_after(EditBuffer* window, EditBuffer* added) {
    if (window->window_count == 1) {
        window->next_window = window->prev_window = added;
        added->next_window = added->prev_window = window;
        return;
    }
    EditBuffer* next = window->next_window;
    added->next_window = next;
    added->prev_window = window;
    next->prev_window = added;
    window->next_window = added;
}

void relink_screen(EditBuffer* window) {
    if (window == nullptr || window == dos_screen) return;
    EditBuffer* w = window->next_window;
    for (int i = 1; i < window->window_count; ++i, w = w->next_window)
        w->window_count = window->window_count;
    EditBuffer* next = window->next_screen;
    w = next;
    for (int i = 0; i < next->window_count; ++i, w = w->next_window) w->prev_screen = window;
    EditBuffer* prev = window->prev_screen;
    w = prev;
    for (int i = 0; i < prev->window_count; ++i, w = w->next_window) w->next_screen = window;
}

void for_each_window(EditBuffer* start, bool (*visit)(EditBuffer*, void*), void* context) {
    if (start == nullptr) return;
    EditBuffer* screen = start->next_screen;
    const int limit = std::max(MAX_SCREENS, live_records + 1);
    for (int s = 0; s < limit; ++s) {
        EditBuffer* w = screen;
        int count = screen->window_count;
        for (int i = 0; i < count; ++i, w = w->next_window)
            if (!visit(w, context)) return;
        // `start`'s own screen comes last; it may be represented by another
        // of its windows when the links have not been refreshed yet.
        bool holds = false;
        w = screen;
        for (int i = 0; i < count; ++i, w = w->next_window) holds |= (w == start);
        if (holds) return;
        screen = screen->next_screen;
    }
}

namespace {

struct SyncContext {
    EditBuffer* source;
    int32_t delta;
};

bool sync_one(EditBuffer* s, void* context) {
    auto* c = static_cast<SyncContext*>(context);
    EditBuffer* w = c->source;
    if (s == w || s->file_id != w->file_id) return true;
    if (s->line_number == w->line_number) s->cur_line = w->cur_line;
    s->first_line = w->first_line;
    s->last_line = w->last_line;
    s->line_count = w->line_count;
    s->change_state = w->change_state;
    s->file_format = w->file_format;
    s->window_flags |= REDRAW;
    if (!(w->window_flags & NOT_LOADED)) s->window_flags &= static_cast<uint16_t>(~NOT_LOADED);
    s->undo_records = w->undo_records;
    s->undo_capacity = w->undo_capacity;
    s->undo_count = w->undo_count;
    // Windows whose view begins at or above the change keep their numbers.
    int64_t first_visible = static_cast<int64_t>(s->line_number) - (s->cursor_y - s->win_top);
    if (s->line_number > w->line_number && first_visible > w->line_number)
        s->line_number = static_cast<uint32_t>(static_cast<int64_t>(s->line_number) + c->delta);
    return true;
}

struct SisterRepair {
    EditBuffer* window;
    int32_t delta;
};

// Before the shared fields are copied: a sister below the change whose
// view starts at or above it keeps its line number, so it gets the line
// now at that number; one that moves onto the window's line gets the
// window's line (its own may be gone).
bool repair_sister(EditBuffer* s, void* context) {
    auto* r = static_cast<SisterRepair*>(context);
    EditBuffer* w = r->window;
    if (s == w || s->file_id != w->file_id || s->line_number <= w->line_number) return true;
    const int64_t first_visible = static_cast<int64_t>(s->line_number) - (s->cursor_y - s->win_top);
    if (first_visible > w->line_number) {
        if (static_cast<int64_t>(s->line_number) + r->delta == w->line_number) s->cur_line = w->cur_line;
        return true;
    }
    VmHandle h = w->cur_line;
    uint32_t number = w->line_number;
    while (number < s->line_number) {
        const LineRecord* line = line_lock(h);
        if (line == nullptr || line->next == 0) break;
        h = line->next;
        ++number;
    }
    s->cur_line = h;
    s->line_number = number;
    return true;
}

struct NameContext {
    EditBuffer* source;
    EditBuffer* found;
};

bool match_name(EditBuffer* s, void* context) {
    auto* c = static_cast<NameContext*>(context);
    if (s != c->source && strcmp(s->file_name, c->source->file_name) == 0) {
        c->found = s;
        return false;
    }
    return true;
}

struct CountContext {
    uint32_t file_id;
    int count;
};

bool count_one(EditBuffer* s, void* context) {
    auto* c = static_cast<CountContext*>(context);
    if (s->file_id == c->file_id) ++c->count;
    return true;
}

}  // namespace

void sync_sister_windows(EditBuffer* window, int32_t delta) {
    SyncContext context{window, delta};
    for_each_window(window, sync_one, &context);
}

EditBuffer* find_window_by_name(EditBuffer* window) {
    NameContext context{window, nullptr};
    for_each_window(current_window ? current_window : window, match_name, &context);
    return context.found;
}

int count_file_windows(uint32_t file_id) {
    CountContext context{file_id, 0};
    for_each_window(current_window, count_one, &context);
    return context.count;
}

void mark_windows_dirty() {
    EditBuffer* w = current_window;
    if (w == nullptr) return;
    int count = w->window_count;
    for (int i = 0; i < count; ++i, w = w->next_window) w->window_flags |= REDRAW;
}

VmHandle screen_image = 0;

namespace {

struct ResizeContext {
    uint16_t old_max_column;
    uint16_t old_max_row;
    uint16_t old_screen_width;
    uint16_t old_text_rows;
};

uint16_t clamp16(int value, int low, int high) {
    if (value > high) value = high;
    if (value < low) value = low;
    return static_cast<uint16_t>(value);
}

bool resize_one(EditBuffer* w, void* context) {
    auto* c = static_cast<ResizeContext*>(context);
    int bottom_row = max_row - 1;  // the last text row
    if (w->win_right == c->old_max_column) w->win_right = max_column;
    if (w->win_bottom == c->old_max_row - 1) w->win_bottom = static_cast<uint16_t>(bottom_row);
    // A window left beyond a smaller screen is pulled back onto it.
    w->win_right = clamp16(w->win_right, 0, max_column);
    w->win_left = clamp16(w->win_left, 0, w->win_right);
    w->win_bottom = clamp16(w->win_bottom, 0, bottom_row < 0 ? 0 : bottom_row);
    w->win_top = clamp16(w->win_top, 0, w->win_bottom);
    // The sizes always follow the edges.
    w->win_width = static_cast<uint16_t>(w->win_right - w->win_left + 1);
    w->win_height = static_cast<uint16_t>(w->win_bottom - w->win_top + 1);
    w->cursor_x = clamp16(w->cursor_x, w->win_left, w->win_right);
    w->cursor_y = clamp16(w->cursor_y, w->win_top, w->win_bottom);
    w->window_flags |= REDRAW;
    return true;
}

}  // namespace

void resize_windows() {
    ResizeContext context{max_column, max_row, screen_width, text_rows};
    compute_screen_metrics();
    EditBuffer* start = current_window;
    if (start == nullptr) return;
    if (start == dos_screen || (start->window_flags & DOS_SCREEN)) start = previous_window;
    if (start != nullptr) for_each_window(start, resize_one, &context);
    if (current_window == dos_screen) return;
    draw_borders();
    mark_windows_dirty();
    // The terminal's cursor may now lie outside the window (on the status
    // row, or beyond a smaller screen); a prompt that holds the row places
    // its own.
    if (!(editor_state & STATUS_HELD) || !prompts_follow_screen())
        set_cursor_pos(current_window->cursor_x, current_window->cursor_y);
}

void switch_window(EditBuffer* from, EditBuffer* to) {
    current_window = to;
    int column = 0;
    int row = 0;
    get_cursor_pos(&column, &row);
    from->cursor_x = static_cast<uint16_t>(column);
    from->cursor_y = static_cast<uint16_t>(row);
    size_t image_bytes = screen_image_size < SCREEN_IMAGE_BYTES ? screen_image_size : SCREEN_IMAGE_BYTES;
    if (from->window_flags & DOS_SCREEN) {
        if (void* image = vm_lock(screen_image)) save_screen(image, image_bytes);
    }
    if (to->window_flags & DOS_SCREEN) {
        if (void* image = vm_lock(screen_image)) restore_screen(image, image_bytes);
        console_show(true);
    } else {
        console_show(false);
        draw_borders();
        mark_windows_dirty();
    }
    editor_state |= STATUS_DIRTY;
    set_cursor_pos(to->cursor_x, to->cursor_y);
}

void sync_sister_lines(EditBuffer* window, int32_t delta) {
    if (delta != 0) {
        SisterRepair repair{window, delta};
        for_each_window(window, repair_sister, &repair);
    }
    sync_sister_windows(window, delta);
}
