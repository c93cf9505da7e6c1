// A heap over a private temporary directory with a subdirectory for the
// files under test, the settings at their defaults, the message line and
// the console captured, and the working directory put back afterwards.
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
#include "text/file_load.hh"
#include "text/line_list.hh"

// What the message line and the console received, and the answers that
// read_answer hands out (N when none is left).
struct MessageLog {
    std::vector<std::string> shown;   // show_message
    std::vector<std::string> errors;  // error_message
    std::vector<std::string> console;
    int aborted = 0;
    std::deque<char> answers;
};
inline MessageLog message_log;
inline void capture_console(const char* text) { message_log.console.push_back(text); }

class FileTest : public HeapTest {
protected:
    std::filesystem::path files;
    std::filesystem::path saved_cwd;
    std::vector<EditBuffer*> windows;

    void SetUp() override {
        HeapTest::SetUp();
        open();
        files = std::filesystem::path(dir) / "files";
        std::filesystem::create_directory(files);
        saved_cwd = std::filesystem::current_path();
        set_default_settings(settings);
        settings.make_backup = 0;
        message_log = MessageLog{};
        console_write = capture_console;
        critical_error_flag = 0;
        current_window = nullptr;
        vm_set_owner(2);
    }
    void TearDown() override {
        for (EditBuffer* w : windows) free_edit_buffer(w);
        current_window = nullptr;
        console_write = nullptr;
        critical_error_flag = 0;
        std::filesystem::current_path(saved_cwd);
        set_default_settings(settings);
        std::error_code ec;
        std::filesystem::permissions(files, std::filesystem::perms::owner_all, ec);
        HeapTest::TearDown();
    }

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
