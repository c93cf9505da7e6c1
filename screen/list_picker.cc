/*
 * Runs a modal list on top of whatever the screen shows. pick_from_list keeps its whole state in
 * one Picker and alternates draw_pass with next_key. The key handlers mostly just change top, row
 * and the prefix, and draw_pass compares these with what it drew last to decide how much to
 * repaint. The file-level pointer to the running Picker lets picker_follow_screen lay out and draw
 * the box again when the terminal changes size during the wait. Saving and restoring the screen
 * behind the box is a separate pair of calls, which pick_over_screen wraps around the list.
 */
#include "screen/list_picker.hh"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "keys/key_names.hh"
#include "keys/key_reader.hh"
#include "screen/borders.hh"
#include "screen/render.hh"
#include "screen/scratch_buffer.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/services.hh"

namespace {

constexpr int PICKER_STYLE = 6;
constexpr int PREFIX_MAX = 160;

// One run of the picker.
struct Picker {
    const char* title;
    // Kept uncut, so that a resize to a wider terminal can give the box back its full width.
    int asked_width;
    size_t stride;
    int count;
    const char* const* long_texts;
    const char* entries;
    PickerGeometry g;
    int top = 0;         // index of the first visible entry
    int row = 0;         // highlighted row of the view
    int drawn_top = -1;  // top when the rows were last drawn; -1: never
    int old_row = 0;     // the row highlighted last
    char prefix[PREFIX_MAX + 1] = {};
    int prefix_length = 0;
    std::vector<uint8_t> status_cells;  // the status row as the caller left it
    int cursor_column = 0;              // the cursor to put back at the end
    int cursor_row = 0;
};

// Points at a local of pick_from_list, which must put the outer value back before it returns. With
// nested lists only the innermost is followed on a resize.
Picker* active = nullptr;

// Saved-screen bookkeeping of picker_save_screen.
bool screen_saved = false;
int saved_columns = 0;
int saved_rows = 0;

const char* entry_text(const Picker& p, int index) {
    const char* text = nullptr;
    // Copies the pointer out of the record's first bytes, whatever the record's type: index 2 with
    // a stride of 24 reads at byte 48. A null text is shown as an empty one.
    memcpy(&text, p.entries + static_cast<size_t>(index) * p.stride, sizeof text);
    return text != nullptr ? text : "";
}

// The highlight of a row, cut at the right edge like the text under it.
void put_attr(int column, int row, int count, uint8_t attribute) {
    const int shown = clip_to_row(column, row, count);
    if (shown > 0) FASTPA(column, row, shown, attribute);
}

// The leading space plus the text, which is exactly the inside of the frame (box_width - 2).
int row_width(const Picker& p) { return p.g.width + 1; }

// An entry on list row `r`: a space, at most W characters, padding.
void draw_entry(const Picker& p, int index, int r, uint8_t attribute) {
    int column = p.g.left + 1;
    int row = p.g.list_top + r;
    // The whole row is blanked first, so a short text leaves nothing of a longer one drawn there
    // before.
    put_clipped(column, row, blank_run, row_width(p), attribute);
    const char* text = entry_text(p, index);
    int length = static_cast<int>(strnlen(text, static_cast<size_t>(p.g.width)));
    put_clipped(column + 1, row, text, length, attribute);
}

void clear_rows(const Picker& p, uint8_t attribute) {
    for (int r = 0; r < p.g.rows; ++r)
        put_clipped(p.g.left + 1, p.g.list_top + r, blank_run, row_width(p), attribute);
}

// The cleared area, the frame and the title.
void draw_frame(const Picker& p) {
    const PickerGeometry& g = p.g;
    const uint8_t* box = box_styles[PICKER_STYLE];
    for (int r = g.top; r < g.list_top + g.rows + 1; ++r)
        put_clipped(g.left, r, blank_run, g.box_width, border_attribute);
    int right = g.left + g.box_width - 1;
    int bottom = g.list_top + g.rows;
    auto frame_row = [&](int row, uint8_t first, uint8_t middle, uint8_t last) {
        put_run_clipped(g.left, row, first, 1, border_attribute);
        put_run_clipped(g.left + 1, row, middle, g.box_width - 2, border_attribute);
        put_run_clipped(right, row, last, 1, border_attribute);
    };
    frame_row(g.top, box[BOX_TOP_LEFT], box[BOX_HORIZONTAL], box[BOX_TOP_RIGHT]);
    frame_row(g.top + 2, box[BOX_LEFT_TEE], box[BOX_HORIZONTAL], box[BOX_RIGHT_TEE]);
    frame_row(bottom, box[BOX_BOTTOM_LEFT], box[BOX_HORIZONTAL], box[BOX_BOTTOM_RIGHT]);
    for (int r = g.top + 1; r < bottom; ++r) {
        if (r == g.top + 2) continue;
        put_run_clipped(g.left, r, box[BOX_VERTICAL], 1, border_attribute);
        put_run_clipped(right, r, box[BOX_VERTICAL], 1, border_attribute);
    }
    int inside = g.box_width - 2;
    // A title wider than the box is cut. Otherwise it is centred: 21 columns inside and a title of
    // 8 leave (21 - 8) / 2 = 6 blanks before it.
    int length = std::min(static_cast<int>(strlen(p.title)), std::max(inside, 0));
    put_clipped(g.left + 1 + (inside - length) / 2, g.top + 1, p.title, length, border_attribute);
}

// Steps 1 to 3 of a pass: the rows, the long text, the highlight, the cursor.
void draw_pass(Picker& p) {
    // All rows are drawn only when the view moved. The scrolling moves set drawn_top themselves
    // and leave row alone, so neither branch runs after them.
    if (p.top != p.drawn_top) {
        // A short last page draws fewer rows and leaves the others untouched, so whoever moves the
        // view there must call clear_rows first.
        int shown = std::min(p.g.rows, p.count - p.top);
        for (int r = 0; r < shown; ++r) draw_entry(p, p.top + r, r, text_attribute);
        p.drawn_top = p.top;
    } else if (p.row != p.old_row) {
        put_attr(p.g.left + 1, p.g.list_top + p.old_row, row_width(p), text_attribute);
    }
    if (p.long_texts != nullptr) {
        // The hold is lifted just for this message and set afterwards whatever it was before, so
        // the caller has to restore its own value.
        editor_state = static_cast<uint16_t>(editor_state & ~STATUS_HELD);
        show_message(p.long_texts[p.top + p.row]);
        editor_state |= STATUS_HELD;
    }
    put_attr(p.g.left + 1, p.g.list_top + p.row, row_width(p), blocking_attribute);
    // The text starts at left + 2, so the cursor stands just after the typed prefix: with left 10
    // and three letters typed, on column 15, the entry's fourth character.
    set_cursor_pos(std::min<int>(p.g.left + 1 + p.prefix_length + 1, max_column), p.g.list_top + p.row);
    cursor_on();
    p.old_row = p.row;
}

// The first entry beginning with the prefix (letter case ignored), or -1.
int find_prefix(const Picker& p) {
    for (int i = 0; i < p.count; ++i) {
        const char* text = entry_text(p, i);
        int k = 0;
        while (k < p.prefix_length && text[k] != '\0' &&
               upper_table[static_cast<uint8_t>(text[k])] == upper_table[static_cast<uint8_t>(p.prefix[k])])
            ++k;
        // An empty prefix matches entry 0, so deleting the last typed letter jumps to the top of
        // the list. An entry shorter than the prefix stops at its NUL and does not match.
        if (k == p.prefix_length) return i;
    }
    return -1;
}

// Moves to the prefix's entry; false when none matches.
bool search(Picker& p) {
    int match = find_prefix(p);
    if (match < 0) return false;
    if (match >= p.top && match < p.top + p.g.rows) {
        p.row = match - p.top;
    } else {
        // The match becomes the top row, and fewer entries than rows may follow it: with 50
        // entries, 18 rows and match 45, only five rows get text and the old ones below must go.
        clear_rows(p, text_attribute);
        p.top = match;
        p.row = 0;
    }
    return true;
}

void move_up(Picker& p) {
    if (p.row > 0) {
        --p.row;
    } else if (p.top > 0) {
        --p.top;
        // Claims the view as drawn, so that draw_pass does not repaint every row. The scroll and
        // the one or two rows drawn below complete it.
        p.drawn_top = p.top;
        const PickerGeometry& g = p.g;
        scroll_region(g.left + 1, g.list_top, g.left + g.width + 1, g.list_top + g.rows - 1, false,
                      blocking_attribute);
        draw_entry(p, p.top, 0, blocking_attribute);
        // The entry highlighted until now has moved to the second row and still carries the
        // highlight, so it is drawn plain.
        if (g.rows > 1) draw_entry(p, p.top + 1, 1, text_attribute);
    }
}

void move_down(Picker& p) {
    int index = p.top + p.row;
    if (index >= p.count - 1) return;
    if (p.row < p.g.rows - 1) {
        ++p.row;
        return;
    }
    ++p.top;
    p.drawn_top = p.top;
    const PickerGeometry& g = p.g;
    scroll_region(g.left + 1, g.list_top, g.left + g.width + 1, g.list_top + g.rows - 1, true,
                  blocking_attribute);
    // The former last row, moved up by one, loses its highlight here. With a single row it has
    // left the view.
    if (g.rows > 1) draw_entry(p, p.top + g.rows - 2, g.rows - 2, text_attribute);
    draw_entry(p, p.top + g.rows - 1, g.rows - 1, blocking_attribute);
}

void page_up(Picker& p) {
    int rows = p.g.rows;
    // Goes back to a page start first, then by whole pages: with 10 rows, top 25 becomes 20, then
    // 10. A top below one page becomes 0.
    if (p.top >= rows) p.top -= (p.top % rows) != 0 ? p.top % rows : rows;
    else p.top = 0;
}

void page_down(Picker& p) {
    int rows = p.g.rows;
    // The last entry is already in view. Past this test top + r stays below count, so the row
    // computed below cannot be negative.
    if (p.top + rows >= p.count) return;
    int r = rows - p.top % rows;
    // Keeps the highlight on an entry: with 10 rows, 23 entries, top 10 and row 5, the new top is
    // 20 and row becomes 22 - 20 = 2.
    if (p.top + p.row + r > p.count - 1) p.row = p.count - 1 - (p.top + r);
    p.top += r;
    if (p.top + rows >= p.count) clear_rows(p, text_attribute);
}

// Keeps the view and the highlight inside a new number of rows.
void fit_view(Picker& p) {
    if (p.row >= p.g.rows) {
        // The same entry stays highlighted: row 14 of top 0, cut to 10 rows, becomes row 9 of top
        // 5.
        p.top += p.row - (p.g.rows - 1);
        p.row = p.g.rows - 1;
    }
    p.drawn_top = -1;
}

// Draws what lies behind the box again: the windows, or a blank screen
// before there are any.
void draw_background() {
    EditBuffer* w = current_window;
    if (w == nullptr || w == dos_screen || (w->window_flags & DOS_SCREEN)) {
        for (int r = 0; r < max_row; ++r) put_clipped(0, r, blank_run, screen_width, 0x07);
        return;
    }
    uint16_t output = editor_state & WINDOW_OUTPUT;
    // The running picker keeps this bit clear, so it is set for the redraw and then put back as it
    // was found.
    editor_state |= WINDOW_OUTPUT;
    draw_borders();
    mark_windows_dirty();
    redraw_windows();
    editor_state = static_cast<uint16_t>((editor_state & ~WINDOW_OUTPUT) | output);
}

}  // namespace

PickerGeometry picker_geometry(int width) {
    PickerGeometry g{};
    // The 3 columns left over hold the two frame sides and the leading space.
    g.width = std::max(1, std::min(width, static_cast<int>(screen_width) - 3));
    g.box_width = g.width + 3;
    g.left = std::max(0, max_column / 2 - g.box_width / 2);
    g.rows = std::max(1, static_cast<int>(max_row) - 6);
    // For max_row 24 this is 12 - 10 = 2, so the frame starts on row 0, the list on row 3, and its
    // 18 rows end on row 20.
    int area_top = max_row / 2 - (static_cast<int>(max_row) - 4) / 2;
    g.top = std::max(0, area_top - 2);
    g.list_top = g.top + 3;
    return g;
}

int pick_from_list(const char* title, int width, size_t stride, int count,
                   const char* const* long_texts, const void* entries) {
    if (count <= 0 || entries == nullptr) return PICK_NONE;
    Picker p;
    p.title = title != nullptr ? title : "";
    p.asked_width = width;
    p.stride = stride;
    p.count = count;
    p.long_texts = long_texts;
    p.entries = static_cast<const char*>(entries);
    p.g = picker_geometry(width);
    // Two bytes for each cell. The row is saved before the loop can show long texts on it, and a
    // resize puts it back from here.
    p.status_cells.resize(2u * screen_width);
    save_cells(0, status_row, p.status_cells.data(), screen_width);

    Picker* outer = active;
    active = &p;
    get_cursor_pos(&p.cursor_column, &p.cursor_row);
    uint16_t output = editor_state & WINDOW_OUTPUT;
    editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
    draw_frame(p);

    int chosen = PICK_NONE;
    for (bool done = false; !done;) {
        draw_pass(p);
        // A resize during this wait may change p through the active pointer, so geometry must be
        // read from p.g afresh after it.
        uint16_t code = next_key();
        switch (code) {
        // Moving by a cursor key ends the type-ahead, so the next letter starts a new prefix.
        case CsrUp: p.prefix_length = 0; move_up(p); break;
        case CsrDn: p.prefix_length = 0; move_down(p); break;
        case PageUp: p.prefix_length = 0; page_up(p); break;
        case PageDn: p.prefix_length = 0; page_down(p); break;
        case StartOfLine: p.prefix_length = 0; p.row = 0; break;
        case EndOfLine:
            p.prefix_length = 0;
            p.row = std::min(p.g.rows - 1, p.count - 1 - p.top);
            break;
        case NewLine: chosen = p.top + p.row; done = true; break;
        case Abort: done = true; break;
        case DelLastChar:
            if (p.prefix_length == 0) {
                error_beep();
            } else {
                --p.prefix_length;
                (void)search(p);  // a shorter prefix still matches
            }
            break;
        default:
            if (code > 0 && code < 0x0100 && p.prefix_length < PREFIX_MAX) {
                p.prefix[p.prefix_length++] = static_cast<char>(code);
                // A letter that leads to no entry is taken back, so the prefix kept always matches
                // something and shortening it cannot fail.
                if (!search(p)) {
                    --p.prefix_length;
                    error_beep();
                }
            } else {
                error_beep();
            }
            break;
        }
    }
    editor_state = static_cast<uint16_t>((editor_state & ~WINDOW_OUTPUT) | output);
    set_cursor_pos(p.cursor_column, p.cursor_row);
    active = outer;
    return chosen;
}

int pick_over_screen(const char* message, const char* title, int width, size_t stride, int count,
                     const char* const* long_texts, const void* entries) {
    // Saved before the message is shown, so that the image holds the status row's earlier content.
    picker_save_screen();
    show_message(message);
    const uint16_t held = editor_state & STATUS_HELD;
    editor_state |= STATUS_HELD;
    const int chosen = pick_from_list(title, width, stride, count, long_texts, entries);
    picker_restore_screen();
    forget_message();  // the row shows what it showed before the message
    editor_state = static_cast<uint16_t>((editor_state & ~STATUS_HELD) | held);
    editor_state |= STATUS_DIRTY;
    return chosen;
}

bool picker_follow_screen() {
    if (active == nullptr) return false;
    Picker& p = *active;
    // The cursor saved at the start belongs to the old screen (the window
    // it was in may have moved or shrunk); the resize has just placed it
    // where it belongs on the new one.
    get_cursor_pos(&p.cursor_column, &p.cursor_row);
    screen_saved = false;  // the saved image is of the old size
    draw_background();
    // On a wider screen the cells beyond the old width stay blank, and on a narrower one the saved
    // row is cut.
    int cells = std::min<int>(static_cast<int>(p.status_cells.size() / 2), screen_width);
    put_clipped(0, status_row, blank_run, screen_width, status_attribute);
    restore_cells(0, status_row, p.status_cells.data(), cells);
    p.g = picker_geometry(p.asked_width);
    // Needs the new row count from picker_geometry, and must come before draw_pass, which relies
    // on row being inside the view.
    fit_view(p);
    draw_frame(p);
    draw_pass(p);
    return true;
}

// There is one image and one set of these variables, so a second save before the restore replaces
// the first.
void picker_save_screen() {
    uint8_t* buffer = scratch_for_screen_image();
    screen_saved = buffer != nullptr;
    if (buffer != nullptr) save_screen(buffer, screen_image_size);
    saved_columns = screen_width;
    saved_rows = max_row;
}

void picker_restore_screen() {
    // The image is used only if it was taken, the size is unchanged and the scratch buffer is
    // still large enough for it.
    if (screen_saved && saved_columns == screen_width && saved_rows == max_row &&
        scratch_buffer_size >= screen_image_size) {
        restore_screen(scratch_buffer, screen_image_size);
    } else {
        draw_background();
        editor_state |= STATUS_DIRTY;
    }
    screen_saved = false;
}
