#include "core/windows.hh"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/settings.hh"
#include "text/line_list.hh"
#include "core/console.hh"
#include "core/editor_state.hh"
#include "core/window_layout.hh"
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

void split_rectangle(EditBuffer* window, EditBuffer* added, bool vertical) {
    added->win_left = window->win_left;
    added->win_top = window->win_top;
    added->win_right = window->win_right;
    added->win_bottom = window->win_bottom;
    added->win_width = window->win_width;
    added->win_height = window->win_height;
    if (vertical) {
        added->win_left = static_cast<uint16_t>(window->win_width / 2 + window->win_left + 1);
        window->win_right = static_cast<uint16_t>(added->win_left - 2);
        window->win_width = static_cast<uint16_t>(window->win_right - window->win_left + 1);
        added->win_width = static_cast<uint16_t>(added->win_right - added->win_left + 1);
        if (window->cursor_x > window->win_right) window->cursor_x = window->win_right;
    } else {
        added->win_top = static_cast<uint16_t>(window->win_height / 2 + window->win_top + 1);
        window->win_bottom = static_cast<uint16_t>(added->win_top - 2);
        window->win_height = static_cast<uint16_t>(window->win_bottom - window->win_top + 1);
        added->win_height = static_cast<uint16_t>(added->win_bottom - added->win_top + 1);
        if (window->cursor_y > window->win_bottom) window->cursor_y = window->win_bottom;
    }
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

void insert_screen_after(EditBuffer* window, EditBuffer* added) {
    EditBuffer* next = window->next_screen;
    added->next_screen = next;
    added->prev_screen = window;
    // With one screen in the ring `next` is `window`'s own screen, which
    // then has `added` on both sides.
    EditBuffer* w = next;
    for (int i = 0, count = next->window_count; i < count; ++i, w = w->next_window) w->prev_screen = added;
    w = window;
    for (int i = 0, count = window->window_count; i < count; ++i, w = w->next_window) w->next_screen = added;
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

char check_report[FILE_NAME_SIZE + 160];

const char* report(const EditBuffer* w, const char* what) {
    snprintf(check_report, sizeof check_report, "%s: %s", w->file_name, what);
    return check_report;
}

// Invariant 5 for one window.
const char* check_rectangle(const EditBuffer* w) {
    const int bottom = max_row > 0 ? max_row - 1 : 0;
    const bool beyond = w != current_window && (w->win_left > max_column || w->win_top > bottom);
    if (w->win_left > w->win_right || w->win_top > w->win_bottom ||
        (!beyond && (w->win_right > max_column || w->win_bottom > bottom)))
        return report(w, "the rectangle is off the screen");
    if (w->win_width != w->win_right - w->win_left + 1 || w->win_height != w->win_bottom - w->win_top + 1)
        return report(w, "win_width or win_height is not the rectangle's size");
    if (w->cursor_x < w->win_left || w->cursor_x > w->win_right || w->cursor_y < w->win_top ||
        w->cursor_y > w->win_bottom)
        return report(w, "the cursor is outside the rectangle");
    return nullptr;
}

// Invariant 3: `w` shares the fields of `first`, the first loaded window
// seen on its file.
const char* check_sister(const EditBuffer* first, const EditBuffer* w) {
    if (first->first_line != w->first_line || first->last_line != w->last_line ||
        first->line_count != w->line_count || first->change_state != w->change_state)
        return report(w, "sister windows differ in their lines or change state");
    if (first->undo_records != w->undo_records || first->undo_capacity != w->undo_capacity ||
        first->undo_count != w->undo_count)
        return report(w, "sister windows differ in their undo fields");
    return nullptr;
}

}  // namespace

const char* windows_check() {
    // While start-up builds the ring, dos_screen anchors it and no window
    // has been current yet.
    const bool started = current_window != dos_screen || previous_window != nullptr;
    if (dos_screen != nullptr && started &&
        (dos_screen->next_window != dos_screen || dos_screen->prev_window != dos_screen ||
         dos_screen->next_screen != dos_screen || dos_screen->prev_screen != dos_screen))
        return "dos_screen is linked into a ring";
    EditBuffer* start = current_window == dos_screen ? previous_window : current_window;
    if (start == nullptr) return nullptr;
    std::vector<const EditBuffer*> files;  // the first loaded window of each file
    const int limit = std::max(MAX_SCREENS, live_records + 1);
    const EditBuffer* screen = start;
    for (int s = 0;; ++s) {
        if (s == limit) return "the ring of screens does not come back to the current screen";
        const int count = screen->window_count;
        if (count < 1) return report(screen, "window_count is below 1");
        const EditBuffer* w = screen;
        for (int i = 0; i < count; ++i, w = w->next_window) {
            if (i > 0 && w == screen) return report(screen, "the window ring is shorter than window_count");
            if (w == dos_screen) return "dos_screen is in a ring";
            if (w->window_count != count) return report(w, "window_count differs within a screen");
            if (w->next_window->prev_window != w) return report(w, "next_window's prev_window is another window");
            if (w->next_screen != screen->next_screen || w->prev_screen != screen->prev_screen)
                return report(w, "the windows of a screen name different screens");
            if (const char* broken = check_rectangle(w)) return broken;
            if (w->window_flags & NOT_LOADED) continue;
            if (const char* broken = line_list_check(w)) return report(w, broken);
            const EditBuffer* first = nullptr;
            for (const EditBuffer* f : files)
                if (f->file_id == w->file_id) first = f;
            if (first == nullptr) files.push_back(w);
            else if (const char* broken = check_sister(first, w)) return broken;
        }
        if (w != screen) return report(screen, "the window ring is longer than window_count");
        const EditBuffer* next = screen->next_screen;
        if (!in_screen(screen, next->prev_screen)) return report(next, "prev_screen does not name the screen before");
        if (in_screen(next, start)) break;
        screen = next;
    }
    return nullptr;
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
    copy_shared_fields(s, w);
    s->window_flags |= REDRAW;
    if (!(w->window_flags & NOT_LOADED)) s->window_flags &= static_cast<uint16_t>(~NOT_LOADED);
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
    uint32_t number = w->line_number;
    s->cur_line = line_walk_to(w->cur_line, &number, s->line_number);
    s->line_number = number;
    // A walk that ends early (the list got shorter than the sister's
    // number) must not leave rows above the first line.
    if (s->cursor_y - s->win_top >= static_cast<int64_t>(number)) {
        s->cursor_y = static_cast<uint16_t>(s->win_top + number - 1);
        s->window_flags |= REDRAW;
    }
    return true;
}

struct HandleChange {
    uint32_t file_id;
    VmHandle old_line, new_line;
};

bool replace_handle_in(EditBuffer* s, void* context) {
    const auto* c = static_cast<const HandleChange*>(context);
    if (s->file_id != c->file_id) return true;
    if (s->cur_line == c->old_line) s->cur_line = c->new_line;
    if (s->first_line == c->old_line) s->first_line = c->new_line;
    if (s->last_line == c->old_line) s->last_line = c->new_line;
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

void replace_line_handle(EditBuffer* window, VmHandle old_line, VmHandle new_line) {
    if (old_line == 0 || old_line == new_line) return;
    HandleChange change{window->file_id, old_line, new_line};
    replace_handle_in(window, &change);  // also when it is in no ring yet
    for_each_window(window, replace_handle_in, &change);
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

uint16_t clamp16(int value, int low, int high) {
    if (value > high) value = high;
    if (value < low) value = low;
    return static_cast<uint16_t>(value);
}

LayoutRect rect_of(const EditBuffer* w) { return {w->win_left, w->win_top, w->win_right, w->win_bottom}; }

LayoutRect plan_of(const EditBuffer* w) { return {w->plan_left, w->plan_top, w->plan_right, w->plan_bottom}; }

bool same_rect(const LayoutRect& a, const LayoutRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Moves a window to `r`, keeping its view: the cursor keeps its place in
// the window as far as the window reaches.
void move_window(EditBuffer* w, const LayoutRect& r) {
    const int dx = w->cursor_x - w->win_left, dy = w->cursor_y - w->win_top;
    w->win_left = static_cast<uint16_t>(r.left);
    w->win_top = static_cast<uint16_t>(r.top);
    w->win_right = static_cast<uint16_t>(r.right);
    w->win_bottom = static_cast<uint16_t>(r.bottom);
    w->win_width = static_cast<uint16_t>(r.right - r.left + 1);
    w->win_height = static_cast<uint16_t>(r.bottom - r.top + 1);
    w->cursor_x = clamp16(r.left + dx, r.left, r.right);
    w->cursor_y = clamp16(r.top + dy, r.top, r.bottom);
    w->window_flags |= REDRAW;
}

// A screen whose rectangles are not a tiling of the old area (no split
// made them): each window is cut to the new area.
void clamp_windows(const std::vector<EditBuffer*>& screen, int columns, int rows) {
    for (EditBuffer* w : screen) {
        w->plan_columns = 0;
        LayoutRect r{};
        r.right = std::min<int>(w->win_right, columns - 1);
        r.left = std::min<int>(w->win_left, r.right);
        r.bottom = std::min<int>(w->win_bottom, rows - 1);
        r.top = std::min<int>(w->win_top, r.bottom);
        move_window(w, r);
    }
}

// A split copies the window's record, plan and all, so the two halves
// share one planned rectangle: it is split in the plan as the split cut the
// window (the first part half of it, then the border).  False when nothing
// was split this way or a planned rectangle is too small to split.
bool plan_splits(const std::vector<EditBuffer*>& screen, std::vector<LayoutRect>& plan) {
    bool split = false;
    const size_t n = screen.size();
    for (size_t i = 0; i < n; ++i) {
        if (screen[i]->plan_columns == 0) return false;
        for (size_t j = i + 1; j < n; ++j) {
            if (!same_rect(plan[i], plan[j])) continue;
            const LayoutRect a = rect_of(screen[i]), b = rect_of(screen[j]);
            const bool vertical = a.right < b.left || b.right < a.left;
            LayoutRect& first = (vertical ? a.left < b.left : a.top < b.top) ? plan[i] : plan[j];
            LayoutRect& second = &first == &plan[i] ? plan[j] : plan[i];
            const int extent = vertical ? first.right - first.left + 1 : first.bottom - first.top + 1;
            if (extent < 3) return false;
            if (vertical) {
                second.left = extent / 2 + first.left + 1;
                first.right = second.left - 2;
            } else {
                second.top = extent / 2 + first.top + 1;
                first.bottom = second.top - 2;
            }
            split = true;
        }
    }
    return split;
}

// Fits the windows of one screen from an area of old_columns x old_rows to
// columns x rows.  The plan stands while the rectangles are still the ones
// it was last laid out to; otherwise a command changed the tiling and the
// rectangles become the plan.
void fit_screen(const std::vector<EditBuffer*>& screen, int favoured, int old_columns, int old_rows,
                int columns, int rows) {
    const int n = static_cast<int>(screen.size());
    std::vector<LayoutRect> plan(screen.size()), now(screen.size()), laid(screen.size());
    bool planned = true;
    for (int i = 0; i < n; ++i) {
        const EditBuffer* w = screen[static_cast<size_t>(i)];
        plan[static_cast<size_t>(i)] = plan_of(w);
        now[static_cast<size_t>(i)] = rect_of(w);
        planned &= w->plan_columns != 0 && w->plan_columns == screen[0]->plan_columns &&
                   w->plan_rows == screen[0]->plan_rows;
    }
    if (planned) {
        // Any window may have been the favoured one of the last layout.
        bool matches = false;
        for (int k = 0; k < n && !matches; ++k) {
            const int f = (favoured + k) % n;
            matches = fit_tiling(plan.data(), n, screen[0]->plan_columns, screen[0]->plan_rows,
                                 old_columns, old_rows, f, laid.data());
            for (int i = 0; matches && i < n; ++i)
                matches = same_rect(laid[static_cast<size_t>(i)], now[static_cast<size_t>(i)]);
        }
        planned = matches;
    }
    if (!planned && !tiling_valid(now.data(), n, old_columns, old_rows) && plan_splits(screen, plan) &&
        tiling_valid(plan.data(), n, screen[0]->plan_columns, screen[0]->plan_rows)) {
        // A window was split while others lay beyond the edge: the plan
        // takes the split and stands.
        for (int i = 0; i < n; ++i) {
            EditBuffer* w = screen[static_cast<size_t>(i)];
            const LayoutRect& r = plan[static_cast<size_t>(i)];
            w->plan_left = static_cast<uint16_t>(r.left);
            w->plan_top = static_cast<uint16_t>(r.top);
            w->plan_right = static_cast<uint16_t>(r.right);
            w->plan_bottom = static_cast<uint16_t>(r.bottom);
        }
        planned = true;
    }
    if (!planned) {
        if (!tiling_valid(now.data(), n, old_columns, old_rows)) {
            clamp_windows(screen, columns, rows);
            return;
        }
        plan = now;
        for (EditBuffer* w : screen) {
            w->plan_left = w->win_left;
            w->plan_top = w->win_top;
            w->plan_right = w->win_right;
            w->plan_bottom = w->win_bottom;
            w->plan_columns = static_cast<uint16_t>(old_columns);
            w->plan_rows = static_cast<uint16_t>(old_rows);
        }
    }
    if (!fit_tiling(plan.data(), n, screen[0]->plan_columns, screen[0]->plan_rows, columns, rows,
                    favoured, laid.data())) {
        clamp_windows(screen, columns, rows);
        return;
    }
    for (int i = 0; i < n; ++i) move_window(screen[static_cast<size_t>(i)], laid[static_cast<size_t>(i)]);
}

}  // namespace

std::vector<EditBuffer*> windows_of(EditBuffer* representative) {
    std::vector<EditBuffer*> screen;
    EditBuffer* w = representative;
    for (int i = 0; i < representative->window_count; ++i, w = w->next_window) screen.push_back(w);
    return screen;
}

bool in_screen(const EditBuffer* screen, const EditBuffer* w) {
    const EditBuffer* x = screen;
    for (int i = 0; i < screen->window_count; ++i, x = x->next_window)
        if (x == w) return true;
    return false;
}

void resize_windows() {
    // The text area is at least one row, the status row itself on a
    // terminal of one row (where nothing of a window is drawn).
    const int old_columns = screen_width, old_rows = std::max<int>(text_rows, 1);
    compute_screen_metrics();
    const int columns = screen_width, rows = std::max<int>(text_rows, 1);
    EditBuffer* start = current_window;
    if (start == nullptr) return;
    if (start == dos_screen || (start->window_flags & DOS_SCREEN)) start = previous_window;
    if (start != nullptr) {
        // Every screen, the one of `start` last, each favouring the window
        // that becomes current on it.
        EditBuffer* screen = start->next_screen;
        const int limit = std::max(MAX_SCREENS, live_records + 1);
        for (int s = 0; s < limit; ++s) {
            std::vector<EditBuffer*> windows = windows_of(screen);
            const auto own = std::find(windows.begin(), windows.end(), start);
            const int favoured = own == windows.end() ? 0 : static_cast<int>(own - windows.begin());
            fit_screen(windows, favoured, old_columns, old_rows, columns, rows);
            if (own != windows.end()) break;
            screen = screen->next_screen;
        }
    }
    if (current_window == dos_screen) return;
    draw_borders();
    mark_windows_dirty();
    // The terminal's cursor may now lie outside the window (on the status
    // row, or beyond a smaller screen); a prompt that holds the row places
    // its own.
    if (!(editor_state & STATUS_HELD) || !prompts_follow_screen())
        set_cursor_pos(current_window->cursor_x, current_window->cursor_y);
}

namespace {

void set_plan(EditBuffer* w, const LayoutRect& r, int columns, int rows) {
    w->plan_left = static_cast<uint16_t>(r.left);
    w->plan_top = static_cast<uint16_t>(r.top);
    w->plan_right = static_cast<uint16_t>(r.right);
    w->plan_bottom = static_cast<uint16_t>(r.bottom);
    w->plan_columns = static_cast<uint16_t>(columns);
    w->plan_rows = static_cast<uint16_t>(rows);
}

// Lays the planned tiling of `others` out in the current area, favouring
// the first (the window that becomes current).
bool lay_out_plan(const std::vector<EditBuffer*>& others, int columns, int rows) {
    std::vector<LayoutRect> plan, laid(others.size());
    for (EditBuffer* w : others) plan.push_back(plan_of(w));
    if (!fit_tiling(plan.data(), static_cast<int>(plan.size()), others[0]->plan_columns,
                    others[0]->plan_rows, columns, rows, 0, laid.data()))
        return false;
    for (size_t i = 0; i < others.size(); ++i) move_window(others[i], laid[i]);
    return true;
}

}  // namespace

void give_window_area_away(EditBuffer* window) {
    std::vector<EditBuffer*> screen = windows_of(window);
    if (screen.size() < 2) return;
    const int columns = screen_width, rows = std::max<int>(text_rows, 1);
    // The plan brought up to date with the tiling as it stands (a split
    // since the last resize, windows laid out beyond the edge).
    fit_screen(screen, 0, columns, rows, columns, rows);
    std::vector<EditBuffer*> others(screen.begin() + 1, screen.end());
    const int n = static_cast<int>(screen.size());

    bool planned = true;
    for (EditBuffer* w : screen)
        planned &= w->plan_columns != 0 && w->plan_columns == screen[0]->plan_columns &&
                   w->plan_rows == screen[0]->plan_rows;
    if (planned) {
        std::vector<LayoutRect> plan;
        for (EditBuffer* w : screen) plan.push_back(plan_of(w));
        const int plan_columns = screen[0]->plan_columns, plan_rows = screen[0]->plan_rows;
        if (tiling_valid(plan.data(), n, plan_columns, plan_rows) && hand_over_area(plan.data(), n, 0)) {
            for (int i = 1; i < n; ++i)
                set_plan(screen[static_cast<size_t>(i)], plan[static_cast<size_t>(i)], plan_columns, plan_rows);
            if (lay_out_plan(others, columns, rows)) return;
        }
    }
    std::vector<LayoutRect> now;
    for (EditBuffer* w : screen) now.push_back(rect_of(w));
    if (tiling_valid(now.data(), n, columns, rows) && hand_over_area(now.data(), n, 0)) {
        for (int i = 1; i < n; ++i) {
            EditBuffer* w = screen[static_cast<size_t>(i)];
            if (!same_rect(rect_of(w), now[static_cast<size_t>(i)])) move_window(w, now[static_cast<size_t>(i)]);
            set_plan(w, now[static_cast<size_t>(i)], columns, rows);
        }
        return;
    }
    // No tiling to close up: the other windows are stacked in ring order,
    // each as high as the area allows (those that do not fit lie beyond
    // the right edge until the screen grows).
    const int count = n - 1;
    const int plan_rows = std::max(rows, 2 * count - 1);
    const int height = (plan_rows - (count - 1)) / count;
    int top = 0;
    for (int i = 0; i < count; ++i) {
        const int bottom = i + 1 == count ? plan_rows - 1 : top + height - 1;
        set_plan(others[static_cast<size_t>(i)], LayoutRect{0, top, columns - 1, bottom}, columns, plan_rows);
        top = bottom + 2;
    }
    if (!lay_out_plan(others, columns, rows)) clamp_windows(others, columns, rows);
}

void switch_window(EditBuffer* from, EditBuffer* to) {
    current_window = to;
    int column = 0;
    int row = 0;
    get_cursor_pos(&column, &row);
    // The terminal's cursor is the window's only while it stands in the
    // window: a prompt or list that held the status row across a resize
    // (the blocking loop's, say) leaves it elsewhere, and the window keeps
    // its own cursor then.
    const bool inside = column >= from->win_left && column <= from->win_right && row >= from->win_top &&
                        row <= from->win_bottom;
    if ((from->window_flags & DOS_SCREEN) || inside) {
        from->cursor_x = static_cast<uint16_t>(column);
        from->cursor_y = static_cast<uint16_t>(row);
    }
    size_t image_bytes = screen_image_size < SCREEN_IMAGE_BYTES ? screen_image_size : SCREEN_IMAGE_BYTES;
    if (from->window_flags & DOS_SCREEN) {
        if (void* image = vm_lock(screen_image)) save_screen(image, image_bytes);
    }
    if (to->window_flags & DOS_SCREEN) {
        if (void* image = vm_lock(screen_image)) restore_screen(image, image_bytes);
        console_show(true);
    } else {
        console_show(false);
        // On a screen too small for all its windows, one laid out beyond the
        // edge (PickWindow may choose any window) cannot be current there:
        // the screen is laid out again around it.
        if (to->win_left > max_column || to->win_top >= std::max<int>(max_row, 1)) {
            std::vector<EditBuffer*> windows = windows_of(to);
            const int rows = std::max<int>(text_rows, 1);
            fit_screen(windows, 0, screen_width, rows, screen_width, rows);
        }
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
