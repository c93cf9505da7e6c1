// The editor's spine for in-process benchmarks: the heap at the start-up
// settings (three resident pages, extended memory, then the swap file), an
// 80x25 test terminal, the default settings without sound and every command
// group installed; then one insert-mode window on the caller's lines.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/settings.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/startup.hh"
#include "core/windows.hh"
#include "edit/undo.hh"
#include "keys/key_reader.hh"
#include "screen/screen_output.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"
#include "system/xms.hh"
#include "tests/support/line_lists.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

struct BenchEditor {
    TestTerminal* term = nullptr;
    EditBuffer* window = nullptr;

    // The heap, the terminal, the settings and the handlers; `keys` becomes
    // next_key.  Lines for the window are built after this, in owner 1.
    void open(uint16_t (*keys)()) {
        const std::string dir = (std::filesystem::temp_directory_path() / "quorvane-bench").string();
        std::filesystem::create_directories(dir);
        xms_configure(XmsConfig{});
        if (vm_open(dir.c_str(), nullptr, 0, 3) != VM_OPEN_OK) std::abort();
        vm_set_owner(1);
        term = test_terminal_open(80, 25, true);
        video_resize(80, 25);
        compute_screen_metrics();
        set_default_settings(settings);
        settings.sound = 0;
        editor_state = WINDOW_OUTPUT;
        install_command_handlers();
        line_list_sync_sisters = sync_sister_windows;
        next_key = keys;
    }

    // The current window, on the `count` lines of `list`, cursor on line 1.
    void show(const BuiltLines& list, uint32_t count) {
        window = new_edit_buffer();
        if (window == nullptr) std::abort();
        window->file_id = 1;
        window->window_flags = INSERT;
        window->first_line = window->cur_line = list.first;
        window->last_line = list.last;
        window->line_count = count;
        window->line_number = 1;
        window->column = 1;
        current_window = window;
    }

    void close() {
        undo_clear(window);
        current_window = nullptr;
        free_edit_buffer(window);
        reset_command_handlers();
        next_key = nullptr;
        line_list_sync_sisters = nullptr;
        editor_state = 0;
        test_terminal_close(term);
        vm_close();
    }
};
