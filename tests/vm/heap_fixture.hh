// A fresh heap over a swap file in a temporary directory of its own, with
// the error callback recorded and the extended-memory store and file faults
// reset.  Every test leaves the heap closed and the directory removed.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "system/files.hh"
#include "system/xms.hh"
#include "vm/heap.hh"

struct CallbackRecord {
    uint32_t handle;
    int code;
};
inline std::vector<CallbackRecord> callback_log;
inline void record_callback(uint32_t handle, int code) { callback_log.push_back({handle, code}); }

inline std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-vm-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

inline int files_in(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

class HeapTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        callback_log.clear();
        file_faults = FileFaults{};
        vm_faults = VmFaults{};
        xms_configure(XmsConfig{});
    }
    void TearDown() override {
        vm_close();
        file_faults = FileFaults{};
        vm_faults = VmFaults{};
        xms_configure(XmsConfig{});
        EXPECT_EQ(xms_block_count(), 0);
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    // Opens the heap in `dir`; extended memory as configured before.
    void open(uint16_t page_size = 0, uint16_t limit = 3) {
        ASSERT_EQ(vm_open(dir.c_str(), record_callback, page_size, limit), VM_OPEN_OK);
        ASSERT_EQ(vm_check(), nullptr);
    }
    void no_xms() { xms_configure(XmsConfig{-1, 0}); }
    // Fills the heap's pages and makes the next new page fail: no page
    // buffer to be had and a swap file that cannot be written (call on a
    // small heap without extended memory, after building what the test needs).
    static void starve_heap() {
        vm_faults.buffer_countdown = 0;
        file_faults.error = ENOSPC;
        for (uint16_t size = 16380; size >= 2; size /= 2) {
            for (;;) {
                file_faults.write_countdown = 0;
                if (vm_alloc(size) == 0) break;
            }
        }
        file_faults.write_countdown = 0;
    }

    static uint16_t page_of(VmHandle h) { return static_cast<uint16_t>(h >> 16); }
    static const PageEntry& entry(uint16_t i) { return vm_heap.table[i]; }
    // Resident entries from newest to oldest.
    static std::vector<uint16_t> resident_order() {
        std::vector<uint16_t> order;
        for (uint16_t i = vm_heap.newest; i != VM_NO_ENTRY; i = vm_heap.table[i].older) order.push_back(i);
        return order;
    }
    // Fills a block with a pattern derived from `seed`.
    static void fill(VmHandle h, uint16_t n, uint8_t seed) {
        auto* p = static_cast<uint8_t*>(vm_lock(h));
        ASSERT_NE(p, nullptr);
        for (uint16_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(seed + k * 7);
    }
    static bool holds(VmHandle h, uint16_t n, uint8_t seed) {
        auto* p = static_cast<uint8_t*>(vm_lock(h));
        if (!p) return false;
        for (uint16_t k = 0; k < n; ++k)
            if (p[k] != static_cast<uint8_t>(seed + k * 7)) return false;
        return true;
    }
};
