// Real keys on a real terminal: each key as tmux sends it for an xterm goes
// through the decoder, the key map and KeyBinding (Ctl-K B), which shows the
// command it reaches.  Function keys with Shift, Ctl and Alt, the cursor and
// editing keys with Ctl, Alt with letters, digits, minus and equals, control
// characters the terminal would otherwise keep (Ctl-C, Ctl-S, Ctl-Q, Ctl-Z)
// and two-key sequences.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

struct KeyCase {
    std::vector<std::string> keys;  // tmux key names, sent one by one
    const char* shown;              // what KeyBinding writes after " Bound key: "
};

const KeyCase kCases[] = {
    {{"F1"}, "HelpToggle"},           {{"F3"}, "SearchFwd"},
    {{"F4"}, "SearchRev"},            {{"F7"}, "BlockLine"},
    {{"F8"}, "InsLine"},              {{"F10"}, "NextScreen"},
    {{"S-F5"}, "Play2"},              {{"S-F6"}, "RecToggle2"},
    {{"C-F2"}, "QuickSave"},          {{"C-F5"}, "Play4"},
    {{"M-F5"}, "Play3"},              {{"M-F6"}, "RecToggle3"},
    {{"S-F1"}, "KeyNotBound"},        {{"C-F10"}, "Key(s) not bound."},
    {{"Home"}, "StartOfLine"},        {{"End"}, "EndOfLine"},
    {{"PPage"}, "PageUp"},            {{"NPage"}, "PageDn"},
    {{"Up"}, "CsrUp"},                {{"Down"}, "CsrDn"},
    {{"Left"}, "CsrLeft"},            {{"Right"}, "CsrRight"},
    {{"C-Home"}, "StartOfWindow"},    {{"C-End"}, "EndOfWindow"},
    {{"C-PPage"}, "StartOfFile"},     {{"C-NPage"}, "EndOfFile"},
    {{"C-Left"}, "PrevWord"},         {{"C-Right"}, "NextWord"},
    {{"IC"}, "ToggleIns"},            {{"DC"}, "DelCurChar"},
    {{"BTab"}, "TabBackward"},        {{"Tab"}, "TabForward"},
    {{"BSpace"}, "DelLastChar"},      {{"Enter"}, "NewLine"},
    {{"M-a"}, "AboutBox"},            {{"M-G"}, "GotoLine"},
    {{"M-z"}, "SaveAll"},             {{"M-1"}, "DropMark1"},
    {{"M-5"}, "DropMark5"},           {{"M--"}, "PrevScreen"},
    {{"M-="}, "NextScreen"},          {{"M-r"}, "KeyNotBound"},
    {{"C-b"}, "PrevMatch"},           {{"C-y"}, "DelLine"},
    {{"C-u"}, "UNDO"},                {{"C-n"}, "InsLine"},
    {{"C-c"}, "Key(s) not bound."},   {{"C-z"}, "Key(s) not bound."},
    {{"C-s", "f"}, "SearchFwd"},      {{"C-r", "B"}, "ReplaceRev"},
    {{"F2", "Up"}, "WindUp"},         {{"M-w", "Left"}, "WindLeft"},
    {{"M-j", "f"}, "C_Function"},     {{"M-x", "n"}, "SaveNone"},
    {{"C-t", "x"}, "KeyNotBound"},    {{"C-q", "F1"}, "Key(s) not bound."},
    {{"x"}, "Key(s) not bound."},
};

bool status_is(TmuxHarness& tmux, const std::string& text) {
    return tmux.wait_until([&](const std::vector<std::string>& rows) {
        return rows.size() == 25 && rows[24].compare(0, text.size(), text) == 0 &&
               (rows[24].size() == text.size() || rows[24][text.size()] == ' ');
    });
}

TEST(RealKeys, ReachTheCommandsOfTheDefaultMap) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << "first line\n";
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Right"));
    ASSERT_TRUE(tmux.wait_for("first line")) << tmux.screen_text();

    for (const KeyCase& c : kCases) {
        std::string what = c.keys[0] + (c.keys.size() > 1 ? " " + c.keys[1] : "");
        SCOPED_TRACE(what);
        ASSERT_TRUE(tmux.send_key("C-k"));
        ASSERT_TRUE(status_is(tmux, "Ctl-K: B=KeyBinding")) << tmux.screen_text();
        ASSERT_TRUE(tmux.send_key("b"));
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
            return rows.size() == 25 && rows[24] == " Bound key:";
        })) << tmux.screen_text();
        for (const std::string& key : c.keys) ASSERT_TRUE(tmux.send_key(key));
        EXPECT_TRUE(status_is(tmux, std::string(" Bound key: ") + c.shown)) << tmux.screen_text();
    }
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

}  // namespace
