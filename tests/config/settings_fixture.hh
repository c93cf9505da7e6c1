// A clean slate for tests of the settings and the history: a private
// temporary directory, the environment variables that place the INI file
// saved and cleared, the record at its defaults, no file faults, no screen
// hooks.  Everything is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hh"
#include "system/files.hh"
#include "system/services.hh"

// Tests deriving from this share the process-wide settings record, fault switches and hooks, so
// both SetUp and TearDown reset them.
class SettingsTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = getenv(name);
            // Keeps unset apart from set but empty: an empty value is put back as empty, a missing
            // one is unset again.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-settings-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern then holds the real directory
        // name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        saved_cwd_ = std::filesystem::current_path();
        saved_sound_ = sound_on;
        file_faults = FileFaults{};
        settings_screen = SettingsScreenHooks{};
        set_default_settings(settings);
    }

    void TearDown() override {
        file_faults = FileFaults{};
        settings_screen = SettingsScreenHooks{};
        sound_on = saved_sound_;
        // A test may have moved into the temporary directory, so leave it before it is deleted.
        std::filesystem::current_path(saved_cwd_);
        std::error_code ignored;
        // A test may have taken away write permission, which would stop the removal. The error
        // code keeps both calls from throwing during cleanup.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
        // Values were saved in the order of kVariables, so the same index fits both.
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) setenv(kVariables[i], saved_[i]->c_str(), 1);
            else unsetenv(kVariables[i]);
        }
        // Comes after the variables are back, because the file name is then worked out from them
        // again and no longer points into the deleted directory.
        set_default_settings(settings);
        (void)settings_file_name();
    }

    // Points QUORVANE_INI at the temporary directory and builds the name.
    void use_temporary_directory() {
        // With the variables cleared by SetUp there is no place for the file, so tests that read
        // or write it call this first.
        setenv("QUORVANE_INI", dir.c_str(), 1);
        ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
    }

    static std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
    static void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
    static std::vector<uint8_t> record_bytes(const Settings& record);

private:
    static constexpr const char* kVariables[] = {"QUORVANE_INI", "XDG_CONFIG_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved_;
    std::filesystem::path saved_cwd_;
    bool saved_sound_ = true;
};

inline std::vector<uint8_t> SettingsTest::read_bytes(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    if (FILE* f = fopen(path.c_str(), "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        fclose(f);
    }
    return bytes;
}

inline void SettingsTest::write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so fwrite is skipped for it. The file is
    // closed before the count is checked, so a failure leaves no open handle.
    size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_EQ(written, bytes.size());
}

inline std::vector<uint8_t> SettingsTest::record_bytes(const Settings& record) {
    // The record's memory is also the file's format, so these bytes can be written out or compared
    // with a file directly.
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + SETTINGS_SIZE);
}
