// The console: the terminal's main screen, which stands for the screen the
// shell showed before the editor started.  The editor's own screens live on
// the alternate screen; console text (the loading line at start-up, the
// pseudo prompt, the saving lines at exit, the texts of a fatal exit) goes
// to the main screen, so the user sees it after the editor has ended.
//
// Invariants:
//   1. While the console is shown nothing presents the cell grid (the
//      presenter would paint over the main screen); coming back to the
//      alternate screen invalidates the presenter, so the next frame
//      repaints everything.
//   2. Console text is sent as the terminal shows glyphs: bytes outside
//      printable ASCII (other than CR and LF) as their CP437 glyph, in
//      UTF-8 or as the ASCII stand-in.
#pragma once

// Shows the main screen (true) or the editor's alternate screen (false).
void console_show(bool shown);

// True while the main screen is shown.
[[nodiscard]] bool console_shown();

// Writes console text to the main screen; when the editor's screen is
// shown it switches to the main screen for the text and back.
void console_text(const char* text);

// console_text for text that more output follows at once (the pseudo
// prompt before the editor's screen): the real terminal may send it in
// one write with that output.
void console_text_followed(const char* text);

// Ends the console's current line when the editor's last console text
// left the cursor in the middle of one, so that what the shell writes
// after the editor ends starts on a line of its own.  The terminal is given
// back next: the line end goes out with that.
void console_end_line();

// Forgets where the console's cursor stands (start-up: the shell left it
// at the start of a line).
void console_reset();
