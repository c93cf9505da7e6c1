// A heap over a private temporary directory with a subdirectory for the
// files under test, the settings at their defaults, a wide test terminal
// whose status row shows the messages (error messages also ring its bell),
// a scripted next_key for the answers, the console captured, and the
// working directory put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../vm/heap_fixture.hh"
#include "config/settings.hh"
#include "core/edit_buffer.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "keys/key_reader.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/services.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"
#include "text/file_load.hh"
#include "text/line_list.hh"

// What the console received, and the answers next_key hands out (N when
// none is left).
struct MessageLog {
    std::vector<std::string> console;
    std::deque<uint16_t> answers;
};
inline MessageLog message_log;
inline void capture_console(const char* text) { message_log.console.push_back(text); }
inline uint16_t scripted_answer() {
    if (message_log.answers.empty()) return 'N';
    uint16_t c = message_log.answers.front();
    message_log.answers.pop_front();
    return c;
}

class FileTest : public HeapTest {
protected:
    std::filesystem::path files;
    std::filesystem::path saved_cwd;
    std::vector<EditBuffer*> windows;
    EditBuffer viewer{};  // the current window, so that messages are shown
    TestTerminal* term = nullptr;
    bool saved_sound = true;

    void SetUp() override {
        HeapTest::SetUp();
        term = test_terminal_open(400, 25, true);
        video_clear();
        compute_screen_metrics();
        saved_sound = sound_on;
        sound_on = true;
        editor_state = 0;
        next_key = scripted_answer;
        open();
        files = std::filesystem::path(dir) / "files";
        std::filesystem::create_directory(files);
        saved_cwd = std::filesystem::current_path();
        set_default_settings(settings);
        settings.make_backup = 0;
        message_log = MessageLog{};
        console_write = capture_console;
        critical_error_flag = 0;
        viewer = EditBuffer{};
        viewer.next_screen = viewer.prev_screen = viewer.next_window = viewer.prev_window = &viewer;
        viewer.window_count = 1;
        current_window = &viewer;
        vm_set_owner(2);
    }
    void TearDown() override {
        for (EditBuffer* w : windows) free_edit_buffer(w);
        current_window = nullptr;
        console_write = nullptr;
        next_key = nullptr;
        editor_state = 0;
        sound_on = saved_sound;
        test_terminal_close(term);
        video_resize(80, 25);
        video_clear();
        compute_screen_metrics();
        critical_error_flag = 0;
        std::filesystem::current_path(saved_cwd);
        set_default_settings(settings);
        std::error_code ec;
        std::filesystem::permissions(files, std::filesystem::perms::owner_all, ec);
        HeapTest::TearDown();
    }

    // The status row without its trailing blanks, and the bells so far.
    static std::string message() {
        std::string row;
        for (int c = 0; c < video_columns; ++c)
            row += static_cast<char>(video_char(static_cast<int64_t>(status_row) * video_columns + c));
        return row.substr(0, row.find_last_not_of(' ') + 1);
    }
    int beeps() { return test_terminal_bells(term); }
    // Blanks the status row, so that an absent message shows.
    static void clear_message() { show_message(""); }

    std::string path(const std::string& name) const { return (files / name).string(); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names_in_files() const {
        std::vector<std::string> out;
        for (auto& entry : std::filesystem::directory_iterator(files))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // A window on the file, loaded through the file-command path; kept for
    // freeing.  Null when the open failed.
    EditBuffer* open_window(const std::string& name, uint16_t bits = 0) {
        EditBuffer* w = open_file_in_new_window(path(name).c_str(), bits);
        if (w) windows.push_back(w);
        return w;
    }

    static std::vector<std::string> texts(const EditBuffer* w) {
        std::vector<std::string> out;
        for (VmHandle h = w->first_line; h;) {
            LineRecord* line = line_lock(h);
            if (!line) break;
            out.emplace_back(line_text(line), static_cast<size_t>(line->length));
            h = line->next;
        }
        return out;
    }
};
