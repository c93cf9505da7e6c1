// The configuration dialog: a full-screen form over the windows in which
// the user edits the colours, the on/off and choice options, the binary
// record length and the file names of `Settings`.  It works on a private
// copy; Enter copies it back, writes the INI file and applies it at once
// (colours, cursor shape, repeat rate, sound, line count); Esc throws the
// copy away.
//
// The form is a small class family: `cConfiguration` owns an array of
// items; each item (`cConfigItem` and its subclasses) knows its rows,
// label and help text and can draw itself, edit its value and refresh
// itself from the setting it edits.
//
// Geometry: the frame covers columns `left` .. `right` - 1 and rows 0 ..
// `bottom` - 1, the items the rows strictly between `top` and `bottom` - 1,
// and the status row shows the current item's help.  `right` is 80 and
// `bottom` 24 on a screen of 80 x 25 or larger (the rest of a larger
// screen keeps the windows); a smaller screen cuts them to its width and
// to its status row, and a resize while the dialog is open draws it again
// at the new size with the current item in view.  Nothing is drawn
// outside the frame's inside, so no text runs onto the frame or off the
// grid.
//
// Lifetime: one cConfiguration exists from its first opening after
// start-up (config_dialog_start) to exit (config_dialog_end).  Its item rows (the scroll position) and the
// current item persist from one opening to the next; the working copy is
// renewed from `settings` at every opening.
#pragma once

#include <cstdint>

#include "config/settings.hh"
#include "config/xarray.hh"

class cConfigItem {
public:
    cConfigItem(int label_column, int row, int value_column, const char* label, const char* help);
    virtual ~cConfigItem() = default;
    cConfigItem(const cConfigItem&) = delete;
    cConfigItem& operator=(const cConfigItem&) = delete;

    // Edits the value; returns the command code that ended the editing.
    virtual uint16_t edit();
    // Draws the label (and the value), when visible.
    virtual void draw();
    // Takes the value again from the setting it edits.
    virtual void refresh() {}

    int label_column;
    int label_row;
    int value_column;
    int value_row;            // always equal to label_row
    const char* help;
    const char* label;
    uint8_t attribute = 15;   // for label and value
    cConfigItem* companion = nullptr;
    uint16_t visible = 0;

protected:
    void show_help() const;
    void draw_label() const;
};

// One half of an attribute byte, 0 .. max_value.
class cColor : public cConfigItem {
public:
    cColor(int row, const char* label, uint8_t* setting);
    uint8_t* setting;
    uint16_t max_value = 15;

protected:
    // Colour editing and drawing of the half `shift` bits up.
    uint16_t edit_half(int shift);
    void draw_half(int shift);
};

class cFGcolor : public cColor {
public:
    using cColor::cColor;
    uint16_t edit() override { return edit_half(0); }
    void draw() override { draw_half(0); }
};

class cBGcolor : public cColor {
public:
    using cColor::cColor;
    uint16_t edit() override { return edit_half(4); }
    void draw() override { draw_half(4); }
};

// One value out of a list of choices.
class cEnum : public cConfigItem {
public:
    cEnum(int row, const char* label, const char* help, uint8_t* setting);
    ~cEnum() override;
    uint16_t edit() override;
    void draw() override;
    void refresh() override;
    // Adds a choice (the value and its name together).
    void add_choice(unsigned char value, const char* name);

    uint8_t* setting;
    xArray<const char*> names{4};
    xArray<unsigned char> values{4};
    xIterator<const char*>* name_cursor;     // moves together with value_cursor
    xIterator<unsigned char>* value_cursor;
};

class cToggleEnum : public cEnum {
public:
    cToggleEnum(int row, const char* label, const char* help, uint8_t* setting);
};
class cResolutionEnum : public cEnum {
public:
    cResolutionEnum(int row, const char* label, const char* help, uint8_t* setting);
};
class cCursorEnum : public cEnum {
public:
    cCursorEnum(int row, const char* label, const char* help, uint8_t* setting);
};
class cPicklistEnum : public cEnum {
public:
    cPicklistEnum(int row, const char* label, const char* help, uint8_t* setting);
};
class cLastViewEnum : public cEnum {
public:
    cLastViewEnum(int row, const char* label, const char* help, uint8_t* setting);
};

// A text field edited with line_input.
class cStringEdit : public cConfigItem {
public:
    cStringEdit(int row, int value_column, const char* label, const char* help, char* text, int size,
                uint16_t width, uint16_t options);
    uint16_t edit() override;
    void draw() override;
    // The visible width of the field on this screen: `width`, cut at the
    // frame.
    [[nodiscard]] int field_width() const;

    char* text;        // NUL-terminated, `size` bytes
    int size;
    uint16_t width;    // visible width
    uint16_t options;  // line_input's option word: width | 0400h (| 0200h for numbers)
};

// A 16-bit setting shown and edited as decimal digits.
class cNumberEdit : public cStringEdit {
public:
    cNumberEdit(int row, const char* label, const char* help, uint16_t* number);
    uint16_t edit() override;
    void draw() override;

    uint16_t* number;
    char digits[10];   // at most 9 digits
};

// A label and a help text, no value.
class cTextInfo : public cConfigItem {
public:
    cTextInfo(int row, const char* label, const char* help);
};

// The dialog.
class cConfiguration {
public:
    explicit cConfiguration(Settings* record);
    virtual ~cConfiguration();
    cConfiguration(const cConfiguration&) = delete;
    cConfiguration& operator=(const cConfiguration&) = delete;

    // The Config command: returns when the dialog is closed.
    void run();
    // After a change of the screen's size while run() waits: draws the
    // dialog again at the new size; false when it is not open.
    bool follow_screen();
    virtual void refresh_items();

    int left = 0;
    int top = 2;
    int right = 80;
    int bottom = 24;
    uint8_t attribute = 15;
    Settings* record;
    Settings working;
    xArray<cConfigItem*>* items;
    xIterator<cConfigItem*>* current;

private:
    void add(cConfigItem* item);
    cConfigItem* item(uint16_t i) { return (*items)[i]; }
    cConfigItem* current_item() { return *current->current(); }
    void fit_to_screen();
    void set_visible();
    void draw_all();
    void draw_frame();
    void draw_markers();
    void shift_rows(int by);
    bool bring_current_into_view();
    void move_down();
    void move_up();
    void accept();
    void cancel();
    bool open = false;
};

// Starts the dialog's lifetime: the one object is made at the first Config
// command (nothing depends on the copy of `settings` it takes then); a
// dialog made before is destroyed first.  config_dialog_end destroys it (at
// exit).
void config_dialog_start();
void config_dialog_end();

// The Config command; RESULT_DONE.  Does nothing outside the dialog's lifetime.
[[nodiscard]] uint16_t config_command();

// After a resize: draws the dialog again when it is open; false when it
// is not.
bool config_follow_screen();
