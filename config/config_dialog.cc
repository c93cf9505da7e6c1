/*
 * Runs a modal form on top of the editor's windows: run loops over the current item, lets it edit
 * itself, and uses the key code it returns to move, accept or cancel. The items hold pointers
 * straight into the dialog's working record, so each edit lands there at once and only accept
 * copies it to the live settings. Scrolling changes the items' own rows, and set_visible must
 * follow every such change before anything is drawn. A resize can arrive while an item waits for a
 * key; follow_screen then redraws everything, relying on clip_column and editing_text, which the
 * whole form shares. config_dialog_start must come before config_command, which otherwise does
 * nothing.
 */
#include "config/config_dialog.hh"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "keys/key_reader.hh"
#include "screen/borders.hh"
#include "screen/prompts.hh"
#include "screen/render.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "system/services.hh"

namespace {

constexpr int BOX_STYLE = 6;
constexpr uint8_t VALUE_ATTRIBUTE = 15;   // colour numbers
constexpr uint8_t FIELD_ATTRIBUTE = 0x70; // a text field while it is edited
constexpr int TEXT_WIDTH = 50;
constexpr int NUMBER_WIDTH = 8;
// The constructor adds 29 items: 8 colours, 10 toggles, 4 other choices, 1 number, 5 texts and 1
// information line.
constexpr int ITEMS_CAPACITY = 30;
constexpr const char TITLE[] = "\x11 Configuration \x10";

// The last column an item may write in: the frame's inside.  Set from the
// dialog's geometry whenever it is worked out.
int clip_column = 78;
// True while a text item's line_input runs: a resize moves its field.
bool editing_text = false;

cConfiguration* dialog = nullptr;  // made at the first Config command after start
bool dialog_started = false;  // between config_dialog_start and config_dialog_end
bool dialog_running = false;  // inside config_command
bool end_pending = false;     // config_dialog_end came while it ran

// The dialog's writers: cut at the frame's inside (clip_column); nothing
// off the grid.
void put(int column, int row, const char* chars, int count, uint8_t attribute) {
    put_clipped(column, row, chars, count, attribute, clip_column);
}

void put_text(int column, int row, const char* text, uint8_t attribute) {
    put(column, row, text, static_cast<int>(strlen(text)), attribute);
}

void put_run(int column, int row, uint8_t character, int count, uint8_t attribute) {
    put_run_clipped(column, row, character, count, attribute, clip_column);
}

// One code for the dialog: the status row held (its help text kept for a
// resize) and prefix keys not followed.  Once the input has ended for good
// (only a test's exit hook lets the editor run on), Abort: the dialog
// closes instead of waiting for keys that never come.
uint16_t read_code() {
    const uint16_t code = read_under_question(false);
    return key_reader_stopped ? Abort : code;
}

// True for an empty string as well, since there is then no character that differs from a space.
bool only_spaces(const char* text) {
    for (; *text != '\0'; ++text)
        if (*text != ' ') return false;
    return true;
}

}  // namespace

// ---- cConfigItem ------------------------------------------------------------

cConfigItem::cConfigItem(int label_column_, int row, int value_column_, const char* label_, const char* help_)
    : label_column(label_column_), label_row(row), value_column(value_column_), value_row(row), help(help_),
      label(label_) {}

void cConfigItem::show_help() const { show_message(help); }

void cConfigItem::draw_label() const { put_text(label_column, label_row, label, attribute); }

// The version for items without a value, such as cTextInfo: any key ends it. run acts on the
// arrows, Enter and Abort, and for any other code simply comes back to the same item.
uint16_t cConfigItem::edit() {
    show_help();
    return read_code();
}

void cConfigItem::draw() {
    if (visible) draw_label();
}

// ---- colours ----------------------------------------------------------------

cColor::cColor(int row, const char* label_, uint8_t* setting_)
    : cConfigItem(4, row, 35, label_, ""), setting(setting_) {}

// Steps one 4-bit half of the attribute byte and leaves the other half alone, wrapping at both
// ends. With shift 4 and the byte 0x1F, Right takes the value from 1 to 2 and stores 0x2F; from 15
// it goes to 0. The loop ends only on a key that run has to handle.
uint16_t cColor::edit_half(int shift) {
    show_help();
    for (;;) {
        uint16_t code = read_code();
        int value = (*setting >> shift) & 0x0F;
        if (code == ' ' || code == CsrRight) {
            value = value >= max_value ? 0 : value + 1;
        } else if (code == CsrLeft) {
            value = value == 0 ? max_value : value - 1;
        } else if (code == CsrUp || code == CsrDn || code == NewLine || code == Abort) {
            return code;
        } else {
            error_beep();
            continue;
        }
        *setting = static_cast<uint8_t>((*setting & ~(0x0F << shift)) | (value << shift));
        draw();
        // Foreground and background items edit the same byte and both show their label in it, so a
        // change to one half makes the partner's label out of date too.
        if (companion) companion->draw();
    }
}

// Both labels of a pair use the whole byte, but the number is this half only: 0x1F shows 15 with
// shift 0 and 1 with shift 4.
void cColor::draw_half(int shift) {
    if (!visible) return;
    // The label shows in the colours being chosen.
    attribute = *setting;
    draw_label();
    char value[8];
    snprintf(value, sizeof value, " %2d", (*setting >> shift) & 0x0F);
    put_text(value_column, value_row, value, VALUE_ATTRIBUTE);
}

// ---- choices ----------------------------------------------------------------

cEnum::cEnum(int row, const char* label_, const char* help_, uint8_t* setting_)
    : cConfigItem(4, row, 40, label_, help_), setting(setting_),
      name_cursor(new xIterator<const char*>(names)), value_cursor(new xIterator<unsigned char>(values)) {}

cEnum::~cEnum() {
    // The cursors were built on the member arrays. This body runs before the members are
    // destroyed, so the cursors go first.
    delete name_cursor;
    delete value_cursor;
}

// Adds to both arrays in one step because a choice is found by position: entry n of names belongs
// to entry n of values.
void cEnum::add_choice(unsigned char value, const char* name) {
    values.add(value);
    names.add(name);
}

// Puts both cursors on the choice that equals the setting. A setting that matches no choice is
// replaced by the first one, so the order of the add_choice calls decides the fallback: a line
// count of 30 is neither 25 nor 50 and becomes 25.
void cEnum::refresh() {
    name_cursor->restart();
    value_cursor->restart();
    while (!value_cursor->at_end() && *value_cursor->current() != *setting) {
        name_cursor->next();
        value_cursor->next();
    }
    if (value_cursor->at_end()) {
        name_cursor->restart();
        value_cursor->restart();
        if (!value_cursor->at_end()) *setting = *value_cursor->current();
    }
}

// Every step writes the setting and redraws, so there is no separate confirmation. Unlike the
// colour items, a space is not a step key here and beeps.
uint16_t cEnum::edit() {
    show_help();
    for (;;) {
        uint16_t code = read_code();
        if (code == CsrRight) {
            name_cursor->next();
            value_cursor->next();
            // Right from the last choice wraps to the first. Both cursors are restarted together,
            // or name and value would no longer match.
            if (value_cursor->at_end()) {
                name_cursor->restart();
                value_cursor->restart();
            }
        } else if (code == CsrLeft) {
            if (value_cursor->at_first()) {
                name_cursor->to_last();
                value_cursor->to_last();
            } else {
                name_cursor->previous();
                value_cursor->previous();
            }
        } else if (code == CsrUp || code == CsrDn || code == NewLine || code == Abort) {
            return code;
        } else {
            error_beep();
            continue;
        }
        // With an empty list there is no current value to read, and the setting keeps what it had.
        if (!value_cursor->at_end()) *setting = *value_cursor->current();
        draw();
    }
}

void cEnum::draw() {
    if (!visible) return;
    draw_label();
    // Writes just the name's own characters and does not blank the field first, so the names of
    // one item need equal lengths. That is why shorter names carry trailing spaces.
    if (const char* const* name = name_cursor->current()) put_text(value_column, value_row, *name, attribute);
}

cToggleEnum::cToggleEnum(int row, const char* label_, const char* help_, uint8_t* setting_)
    : cEnum(row, label_, help_, setting_) {
    add_choice(0, "Off");
    add_choice(1, "On ");
    // The base constructor ran while the lists were still empty. The cursors can be placed on the
    // setting only now, after the choices are in; the other choice classes do the same.
    refresh();
}

cResolutionEnum::cResolutionEnum(int row, const char* label_, const char* help_, uint8_t* setting_)
    : cEnum(row, label_, help_, setting_) {
    add_choice(25, "25 lines");
    add_choice(50, "50 lines");
    refresh();
}

cCursorEnum::cCursorEnum(int row, const char* label_, const char* help_, uint8_t* setting_)
    : cEnum(row, label_, help_, setting_) {
    add_choice(2, "Normal underline cursor");
    add_choice(1, "Solid block cursor     ");
    refresh();
}

cPicklistEnum::cPicklistEnum(int row, const char* label_, const char* help_, uint8_t* setting_)
    : cEnum(row, label_, help_, setting_) {
    add_choice(1, "History selection (-H)");
    add_choice(0, "File pick list    (-P)");
    refresh();
}

cLastViewEnum::cLastViewEnum(int row, const char* label_, const char* help_, uint8_t* setting_)
    : cEnum(row, label_, help_, setting_) {
    add_choice(1, "Restore to same position");
    add_choice(0, "View from top of file   ");
    refresh();
}

// ---- text and number fields -------------------------------------------------

cStringEdit::cStringEdit(int row, int value_column_, const char* label_, const char* help_, char* text_,
                         int size_, uint16_t width_, uint16_t options_)
    : cConfigItem(4, row, value_column_, label_, help_), text(text_), size(size_), width(width_),
      options(options_) {}

// line_input works directly on the text in the working record. Nothing is restored here on Abort,
// because run then ends and the whole working record is dropped.
uint16_t cStringEdit::edit() {
    show_help();
    char before[LINE_INPUT_MAX_LENGTH + 1];
    snprintf(before, sizeof before, "%s", text);
    // The low bits of the option word carry the field's width. They are replaced by the width that
    // fits the present screen, while the other option bits stay as the constructor set them.
    uint16_t field_options = static_cast<uint16_t>((options & ~LINE_INPUT_WIDTH_MASK) | field_width());
    cursor_on();
    // Set just around line_input, so that follow_screen can tell an open text field from an item
    // that is only waiting for a key.
    editing_text = true;
    uint16_t code = line_input(value_column, value_row, text, size, field_options, FIELD_ATTRIBUTE);
    editing_text = false;
    cursor_off();
    const bool changed = strcmp(before, text) != 0;
    // A field left with nothing but spaces counts as empty, so a blank path is not taken for a
    // name.
    if (only_spaces(text)) text[0] = '\0';
    // An edited text leaves zeros behind its end, as every text the
    // editor stores does.
    if (changed) {
        size_t length = strlen(text);
        // Clears from the terminator to the end of the buffer, which removes the tail of a longer
        // text that stood there before.
        memset(text + length, 0, static_cast<size_t>(size) - length);
    }
    // The text as edited (a number item reads it before drawing itself).
    cStringEdit::draw();
    return code;
}

// Text fields start at column 29. With 80 columns clip_column is 78, which gives 78 - 29 + 1 = 50,
// the full width; with 60 columns it is 58 and the field shrinks to 30. When no column is left the
// result is 0, never negative.
int cStringEdit::field_width() const {
    // The field ends inside the frame, however narrow the screen.
    return std::clamp(std::min<int>(width, clip_column - value_column + 1), 0,
                      static_cast<int>(LINE_INPUT_WIDTH_MASK));
}

void cStringEdit::draw() {
    if (!visible) return;
    draw_label();
    // The blanks go first, since a new text shorter than the old one would leave the old end on
    // the screen. The text itself is then cut at the item's width.
    put(value_column, value_row, blank_run, std::min<int>(width, blank_run_length), attribute);
    put(value_column, value_row, text, static_cast<int>(strnlen(text, width)), attribute);
}

cNumberEdit::cNumberEdit(int row, const char* label_, const char* help_, uint16_t* number_)
    : cStringEdit(row, 40, label_, help_, digits, sizeof digits, NUMBER_WIDTH,
                  NUMBER_WIDTH | LINE_INPUT_END_ON_UP_DOWN | LINE_INPUT_DIGITS_ONLY),
      number(number_), digits() {}

// The base class edits the digits buffer, not the setting, so the number is converted to text
// before the edit and back after it.
uint16_t cNumberEdit::edit() {
    snprintf(digits, sizeof digits, "%d", *number);
    uint16_t code = cStringEdit::edit();
    // An empty entry keeps the value; more than 65535 is 65535 (the
    // setting's 16 bits); 0 is kept as typed (binary files then use 80).
    if (digits[0] != '\0') {
        unsigned long value = 0;
        // The limit is applied at every digit, so the product cannot overflow. For 700001 the
        // value goes 7, 70, 700, 7000, then 70000 is cut to 65535, and the last digit leaves it at
        // 65535.
        for (const char* d = digits; *d >= '0' && *d <= '9'; ++d) value = std::min(value * 10 + (*d - '0'), 65535ul);
        *number = static_cast<uint16_t>(value);
    }
    // The base edit has drawn the characters as typed. Drawing again shows the stored number: an
    // empty entry gets its old value back, and 00080 becomes 80.
    draw();
    return code;
}

void cNumberEdit::draw() {
    // The digits always show the setting (it may have been read after the
    // item was made).
    snprintf(digits, sizeof digits, "%d", *number);
    cStringEdit::draw();
}

cTextInfo::cTextInfo(int row, const char* label_, const char* help_) : cConfigItem(4, row, 40, label_, help_) {}

// ---- the dialog ---------------------------------------------------------------

cConfiguration::cConfiguration(Settings* record_) : record(record_), working(*record_) {
    // The items made below keep pointers into this object's working record, so they are valid only
    // as long as the object stays where it is.
    items = new xArray<cConfigItem*>(ITEMS_CAPACITY);
    Settings& w = working;
    // Rows are counted on past the end of the screen: they run from 3 to 37 at first, and
    // scrolling later shifts them all. Items must be added in rising row order, because moving and
    // the markers take the first and last entries as the top and bottom ones.
    int row = top + 1;

    auto colour_pair = [&](const char* fg_label, const char* bg_label, uint8_t* byte) {
        cColor* fg = new cFGcolor(row++, fg_label, byte);
        cColor* bg = new cBGcolor(row++, bg_label, byte);
        fg->companion = bg;
        bg->companion = fg;
        add(fg);
        add(bg);
        // Leaves an empty row after each pair. move_down and move_up recognise such a gap by a row
        // difference of 2.
        ++row;
    };
    colour_pair("Text foreground Color..........", "Text background Color..........", &w.text_attribute);
    colour_pair("Blocking foreground color......", "Blocking background color......", &w.block_attribute);
    colour_pair("Border foreground color........", "Border background color........", &w.border_attribute);
    colour_pair("Status line foreground color...", "Status line background color...", &w.status_attribute);

    auto toggle = [&](const char* label_, const char* help_, uint8_t* byte) {
        add(new cToggleEnum(row++, label_, help_, byte));
    };
    toggle("Auto-Indent.........................", "On = Automatically indent when Enter is pressed",
           &w.auto_indent);
    toggle("Sound...............................", "On = System beeps on user error", &w.sound);
    toggle("Create backup files (.bak)..........", "On = Create backup file when saving, gives .bak extension",
           &w.make_backup);
    toggle("Case sensitive search ..............", "On = Must match upper/lower case chars for search or replace",
           &w.case_sensitive);
    toggle("Regular expression searching........", "On = Allow regular expressions on all search operations",
           &w.regular_expressions);
    toggle("Strip trailing spaces...............", "On = Strip trailing space chars when editing or saving",
           &w.strip_trailing);
    toggle("Expand TABs to spaces on loading....", "On = Expand TAB chars to spaces when loading file",
           &w.expand_tabs);
    toggle("Compress spaces to TABs on saving...", "On = Compress LEADING spaces to TABs on save",
           &w.compress_tabs);
    toggle("Show Dec/Hex values of chars........",
           "On = Show the decimal and hex values of the character at the cursor", &w.show_char_value);
    toggle("Fast keyboard repeat rate...........", "On = Faster keyboard repeat rate", &w.fast_repeat);
    add(new cResolutionEnum(row++, "Resolution (25,43,50)...............", "Sets the number of editing lines",
                            &w.line_count));
    add(new cCursorEnum(row++, "Cursor..............................",
                        "Sets the cursor to normal underline or solid block", &w.cursor_shape));
    add(new cPicklistEnum(row++, "Display history or file list........",
                          "If editor is loaded with no parms, default to -P or -H", &w.show_history));
    add(new cLastViewEnum(row++, "View history file to same location..",
                          "When loading files from history, restore to same file position", &w.restore_position));
    add(new cNumberEdit(row++, "Binary file record length...........",
                        "Display binary file using this line/record length (Binary mode only -b).",
                        &w.record_length));
    ++row;

    auto text_field = [&](const char* label_, const char* help_, char* text) {
        add(new cStringEdit(row++, left + 29, label_, help_, text, SETTINGS_TEXT_SIZE, TEXT_WIDTH,
                            TEXT_WIDTH | LINE_INPUT_END_ON_UP_DOWN));
    };
    text_field("TABs by file extension....", "Sets the TAB gap by file extension. Usage: .ext=4", w.tab_table);
    text_field("Keymap file...............",
               "Full path for a user created keymap file to load when editor is started", w.keymap_file);
    text_field("Macro file................",
               "Full path for a user created macro file to load when editor is started", w.macro_file);
    text_field("Help file.................",
               "Full path for editor help file or any ASCII file to display when F1 is pressed", w.help_file);
    text_field("Swap path.................", "Full path for swap file.  Default is in current directory.",
               w.swap_path);
    ++row;
    add(new cTextInfo(row++, "FYI: QUORVANE_INI environment variable",
                      "This environment variable contains the path where Quorvane.ini exists"));

    // Made once the list is filled. This cursor is the form's current item, and reopening the
    // dialog does not reset it.
    current = new xIterator<cConfigItem*>(*items);
}

cConfiguration::~cConfiguration() {
    // The cursor refers to the array, so it goes before it. The array holds plain pointers, so
    // each item is deleted on its own, through the virtual destructor.
    delete current;
    for (uint16_t i = 0; i < items->size(); ++i) delete item(i);
    delete items;
}

// The dialog takes ownership of the entry; its destructor deletes it.
void cConfiguration::add(cConfigItem* entry) { items->add(entry); }

// Has an effect on the choice items, whose cursors must be placed again after the working record
// was replaced. Colours, numbers and texts read their value whenever they draw.
void cConfiguration::refresh_items() {
    for (uint16_t i = 0; i < items->size(); ++i) item(i)->refresh();
}

// The frame follows a screen smaller than 80 x 25: as wide as the screen,
// and ending above its status row.
void cConfiguration::fit_to_screen() {
    right = std::min<int>(80, screen_width);
    bottom = std::min<int>(24, status_row);
    // Columns count from 0: with right at 80 the frame's right edge is column 79, and the last
    // column inside it is 78.
    clip_column = right - 2;
}

// Must run after every change of the rows or of the frame, because each item's draw trusts this
// flag. With top 2 and bottom 24, rows 3 to 22 are visible.
void cConfiguration::set_visible() {
    for (uint16_t i = 0; i < items->size(); ++i) {
        cConfigItem* entry = item(i);
        entry->visible = entry->label_row > top && entry->label_row < bottom - 1;
    }
}

void cConfiguration::draw_all() {
    for (uint16_t i = 0; i < items->size(); ++i) item(i)->draw();
}

// Blanks the whole area before drawing the box, so the items have to be drawn again afterwards.
// clip_column is widened by one column for the frame's right edge and set back at the end.
void cConfiguration::draw_frame() {
    const int width = right - left;
    if (width <= 0 || bottom <= 0) return;
    clip_column = right - 1;  // the frame itself is drawn here
    for (int row = 0; row < bottom; ++row) put_run(left, row, ' ', width, attribute);
    if (bottom >= 4 && width >= 2) {
        // sizeof TITLE counts the terminator, so the 17 characters need a width of at least 19,
        // which leaves one column for each side of the frame.
        const bool title_fits = width >= static_cast<int>(sizeof TITLE) + 1;
        draw_box(left, 0, bottom, width, BOX_STYLE, attribute, title_fits ? TITLE : nullptr);
        if (!title_fits) {
            // The rule under the title row, without the title.
            const uint8_t* box = box_styles[BOX_STYLE];
            put_run(left, top, box[BOX_LEFT_TEE], 1, attribute);
            put_run(left + 1, top, box[BOX_HORIZONTAL], width - 2, attribute);
            put_run(right - 1, top, box[BOX_RIGHT_TEE], 1, attribute);
        }
    }
    clip_column = right - 2;
}

// Shows on the two frame lines whether items lie hidden above or below. An end without hidden
// items gets six frame characters, exactly the marker's length, which wipes out an earlier marker.
void cConfiguration::draw_markers() {
    if (bottom < 4) return;
    const uint16_t count = items->size();
    const int column = right - 10;
    auto marker = [&](int row, bool more, char arrow) {
        if (more) {
            char text[] = {'M', 'o', 'r', 'e', ' ', arrow};
            put(column, row, text, sizeof text, attribute);
        } else {
            put_run(column, row, 0xCD, 6, attribute);
        }
    };
    marker(top, item(0)->label_row <= top, '\x18');
    marker(bottom - 1, item(static_cast<uint16_t>(count - 1))->label_row >= bottom - 1, '\x19');
}

// Moves all items, hidden ones too, so their distances stay the same and a later scroll brings
// them back in place.
void cConfiguration::shift_rows(int by) {
    for (uint16_t i = 0; i < items->size(); ++i) {
        item(i)->label_row += by;
        item(i)->value_row += by;
    }
}

// Scrolls the items so that the current one is on a visible row, when the
// screen has one (only a screen that shrank meanwhile can have hidden it).
bool cConfiguration::bring_current_into_view() {
    const int first = top + 1, last = bottom - 2;
    // No row is left for items on such a low screen. Returning false keeps run from redrawing in
    // vain.
    if (last < first) return false;
    const int row = current_item()->label_row;
    // Shifts by just enough to reach the nearest edge. If bottom shrank to 14, the last row is 12,
    // and an item on row 20 shifts everything by -8.
    if (row > last) shift_rows(last - row);
    else if (row < first) shift_rows(first - row);
    else return false;
    return true;
}

// Goes to the next item and scrolls only if that item lies below the visible rows. At the last
// item the cursor has run past the end and is stepped back, so it always stands on an item.
void cConfiguration::move_down() {
    const int r0 = current_item()->label_row;
    current->next();
    if (current->at_end()) {
        current->previous();
        return;
    }
    const int r1 = current_item()->label_row;
    if (r1 < bottom - 1) return;
    // A gap before the next item needs two lines. From row 22 to row 24 the form scrolls by 2 and
    // the item lands on row 22; without a gap one line is enough.
    const int lines = r1 - r0 == 2 ? 2 : 1;
    // The screen cells are moved before the rows are. draw_all writes only labels and values, so
    // it would not clear what was left on the rows between them.
    for (int i = 0; i < lines; ++i) scroll_region(left + 1, top + 1, right - 2, bottom - 2, true, attribute);
    shift_rows(-lines);
    set_visible();
    draw_all();
}

// The mirror of move_down: from row 3 to a previous item on row 1, the form scrolls by 2 and the
// item lands on row 3. At the first item nothing happens.
void cConfiguration::move_up() {
    if (current->at_first()) return;
    const int r0 = current_item()->label_row;
    current->previous();
    const int r1 = current_item()->label_row;
    if (r1 > top) return;
    const int lines = r0 - r1 == 2 ? 2 : 1;
    for (int i = 0; i < lines; ++i) scroll_region(left + 1, top + 1, right - 2, bottom - 2, false, attribute);
    shift_rows(lines);
    set_visible();
    draw_all();
}

void cConfiguration::accept() {
    // Kept before the record is overwritten, as it is the only way to tell below whether the line
    // count changed.
    const uint8_t old_lines = record->line_count;
    *record = working;
    const SettingsResult written = write_settings();
    // Read straight after the write, before the calls that follow can put another error in its
    // place.
    const int error = file_last_error;
    apply_settings_options();
    mark_windows_dirty();
    draw_borders();
    if (record->line_count != old_lines) apply_line_count(true);
    editor_state |= STATUS_DIRTY;
    draw_status_line();
    // The settings are in force either way; the user is told that the
    // file does not hold them (the next exit tries again).
    if (written == SETTINGS_WRITTEN) return;
    if (settings_path()[0] == '\0') error_message(format_message("No place for %s: settings are not saved", SETTINGS_FILE));
    else if (settings_file_is_directory())
        error_message(format_message("%s is a directory: settings are not saved", SETTINGS_FILE));
    else error_message(format_message("Writing %s (%s)", SETTINGS_FILE, file_error_text(error)));
}

// The live settings were never touched, so only the screen has to be put right.
void cConfiguration::cancel() {
    draw_borders();
    mark_windows_dirty();
    editor_state |= STATUS_DIRTY;
}

void cConfiguration::run() {
    // The copy comes first, then the refresh, because the choice items look up their position by
    // the values in the working record.
    working = *record;
    refresh_items();
    if (key_reader_hooks.idle) key_reader_hooks.idle();
    cursor_off();
    // The idle step must not draw the windows over the dialog.
    const uint16_t output = editor_state & WINDOW_OUTPUT;
    // The bit's former state is kept in output and put back when the loop is over, rather than
    // simply being set.
    editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
    open = true;

    fit_to_screen();
    (void)bring_current_into_view();
    draw_frame();
    set_visible();
    draw_all();

    uint16_t code = 0;
    do {
        if (bring_current_into_view()) {
            draw_frame();
            set_visible();
            draw_all();
        }
        draw_markers();
        cConfigItem* entry = current_item();
        set_visible();
        if (entry->visible) put(left, entry->label_row, "\xCC\xCD\x10", 3, attribute);
        code = entry->edit();
        // The screen may have been resized while the item waited, so visibility is worked out
        // again before the pointer is erased.
        set_visible();
        if (entry->visible) {
            clip_column = right - 1;
            // Puts the frame's edge back over the first cell of the pointer and blanks the other
            // two. The labels start at column 4 and are not touched.
            put(left, entry->label_row, "\xBA  ", 3, attribute);
            clip_column = right - 2;
        }
        if (code == CsrUp) move_up();
        else if (code == CsrDn) move_down();
    } while (code != NewLine && code != Abort);

    // From here follow_screen returns false, so a change of the line count made by accept does not
    // bring the dialog back on the screen.
    open = false;
    // Has to come before accept or cancel, which mark the windows for redrawing.
    editor_state = static_cast<uint16_t>((editor_state & ~WINDOW_OUTPUT) | output);
    if (code == NewLine) accept();
    else cancel();
    cursor_on();
}

// Runs in the middle of run, while the current item's edit waits for a key. It therefore redraws
// everything but leaves the current item and its value alone.
bool cConfiguration::follow_screen() {
    if (!open) return false;
    fit_to_screen();
    // The windows behind the dialog, at their new size.
    EditBuffer* w = current_window;
    if (w != nullptr && w != dos_screen && !(w->window_flags & DOS_SCREEN)) {
        // Window output is off while the dialog is open, so it is switched on for this one redraw
        // and off again before the form is drawn on top.
        editor_state |= WINDOW_OUTPUT;
        draw_borders();
        mark_windows_dirty();
        redraw_windows();
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
    }
    (void)bring_current_into_view();
    // A screen that grew back shows the items that fit below the last.
    const int first = top + 1, last = bottom - 2;
    const int first_row = item(0)->label_row;
    const int last_row = item(static_cast<uint16_t>(items->size() - 1))->label_row;
    if (last >= first && first_row < first && last_row < last)
        shift_rows(std::min(first - first_row, last - last_row));
    draw_frame();
    set_visible();
    draw_all();
    draw_markers();
    cConfigItem* entry = current_item();
    if (entry->visible) put(left, entry->label_row, "\xCC\xCD\x10", 3, attribute);
    // The help on the new status row, and a field being edited on top.
    const uint16_t held = editor_state & STATUS_HELD;
    // The held bit is taken off for this one message and then restored to what it was, so the
    // state the waiting item set up stays the same.
    editor_state = static_cast<uint16_t>(editor_state & ~STATUS_HELD);
    show_message(entry->help);
    editor_state |= held;
    // A text field being edited moves with its item; a question (the
    // help of a colour or choice) is kept as it is.
    const cStringEdit* field = editing_text ? dynamic_cast<const cStringEdit*>(entry) : nullptr;
    // The cast also matches number items, which derive from cStringEdit. The field gets its item's
    // new row and a width worked out for the new frame.
    if (field != nullptr) (void)prompts_move_field(field->value_column, field->value_row, field->field_width());
    else (void)prompts_follow_screen();
    return true;
}

// ---- the one dialog -----------------------------------------------------------

void config_dialog_start() {
    delete dialog;
    // Made when first opened: nothing depends on the copy of `settings` a
    // new object takes, and most runs never open it.
    dialog = nullptr;
    dialog_started = true;
    dialog_running = end_pending = false;
    clip_column = 78;
    editing_text = false;
}

void config_dialog_end() {
    // An exit from inside the dialog (a hang-up while it waits) ends it
    // only once its run is over.
    if (dialog != nullptr && dialog_running) {
        // run is still on the call stack and uses the object, so deleting it now would pull it
        // away underneath. config_command finishes the job when run returns.
        end_pending = true;
        return;
    }
    delete dialog;
    dialog = nullptr;
    dialog_started = false;
}

uint16_t config_command() {
    // The second test turns away a nested call made while the form is already open.
    if (!dialog_started || dialog_running) return RESULT_DONE;
    if (dialog == nullptr) dialog = new cConfiguration(&settings);
    dialog_running = true;
    dialog->run();
    dialog_running = false;
    // dialog_running must be false by now, or config_dialog_end would only set end_pending again
    // and the object would stay.
    if (end_pending) {
        end_pending = false;
        config_dialog_end();
    }
    return RESULT_DONE;
}

bool config_follow_screen() {
    return dialog != nullptr && dialog->follow_screen();
}
