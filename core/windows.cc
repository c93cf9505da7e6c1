#include "core/windows.hh"

#include <cstring>

#include "config/settings.hh"
#include "screen/screen_output.hh"
#include "system/services.hh"

namespace {

// Guard against a broken ring of screens.
constexpr int MAX_SCREENS = 2001;

}  // namespace

EditBuffer* new_edit_buffer() {
    auto* window = static_cast<EditBuffer*>(system_alloc(sizeof(EditBuffer)));
    if (window == nullptr) return nullptr;
    memset(window, 0, sizeof *window);
    window->next_screen = window->prev_screen = window;
    window->next_window = window->prev_window = window;
    window->column = 1;
    window->line_number = 1;
    window->win_right = max_column;
    window->win_bottom = static_cast<uint16_t>(max_row - 1);
    window->win_width = screen_width;
    window->win_height = text_rows;
    window->window_flags = settings.insert_mode ? INSERT : 0;
    window->window_count = 1;
    window->change_state = UNCHANGED;
    return window;
}

void free_edit_buffer(EditBuffer* window) { system_free(window); }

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
    for (int s = 0; s < MAX_SCREENS; ++s) {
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
    uint16_t file_id;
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

int count_file_windows(uint16_t file_id) {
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
