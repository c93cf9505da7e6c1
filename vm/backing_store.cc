#include "vm/backing_store.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/files.hh"
#include "system/swap_file.hh"
#include "system/xms.hh"

namespace {

VmHeap& heap = vm_heap;

bool slot_in_use(uint32_t slot) { return heap.slot_bitmap[slot / 8] & (1u << (slot % 8)); }
void set_slot(uint32_t slot) {
    heap.slot_bitmap[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
    if (slot / 8 >= heap.slot_bytes_touched) heap.slot_bytes_touched = slot / 8 + 1;
}
void clear_slot(uint32_t slot) {
    heap.slot_bitmap[slot / 8] &= static_cast<uint8_t>(~(1u << (slot % 8)));
    if (slot / 8 < heap.slot_hint) heap.slot_hint = slot / 8;
}

// The lowest free slot, or -1 (cannot happen: there are never more pages
// than slots).  The search starts at the hint, below which every byte is
// full, so paging out a large file does not rescan the full bytes each time.
long lowest_free_slot() {
    for (size_t k = heap.slot_hint; k < VM_SLOT_BYTES; ++k) {
        if (heap.slot_bitmap[k] == 0xFF) continue;
        heap.slot_hint = static_cast<uint32_t>(k);
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t slot = static_cast<uint32_t>(k * 8 + i);
            if (slot >= VM_MAX_PAGES) return -1;
            if (!slot_in_use(slot)) return slot;
        }
    }
    return -1;
}

// Appends `text` at `at`; false when it does not fit.
bool append(char* path, size_t size, size_t& at, const char* text) {
    size_t n = strlen(text);
    // The >= keeps a byte for the terminating zero: with size 10 and at 4, five characters fit and
    // six do not.
    if (at + n >= size) return false;
    memcpy(path + at, text, n + 1);
    at += n;
    return true;
}

}  // namespace

bool swap_file_name(const char* directory, char* path, size_t size) {
    char name[32];
    snprintf(name, sizeof name, "%x%u", process_instance(), static_cast<unsigned>(heap.name_counter));
    // Advances even when the path then fails to fit, so a later call builds a different name.
    // Instance 26 with counter 3 gives "1a3".
    ++heap.name_counter;

    // A PCVMM that is set but empty still wins over TMPDIR; it counts as relative and gets no
    // slash, so the bare file name results.
    const char* dir = directory && *directory ? directory : get_env("PCVMM");
    if (!dir) {
        const char* tmp = get_env("TMPDIR");
        dir = tmp && *tmp ? tmp : "/tmp";
    }
    size_t at = 0;
    if (size == 0) return false;
    path[0] = '\0';
    if (dir[0] != '/') {
        // A relative directory hangs off the current one; when that cannot
        // be read the name alone is all that is left.
        char probe[SWAP_PATH_ROOM];
        if (!current_directory(probe, sizeof probe)) return append(path, size, at, name);
    }
    if (!append(path, size, at, dir)) return false;
    size_t n = strlen(dir);
    if (n > 0 && dir[n - 1] != '/' && !append(path, size, at, "/")) return false;
    return append(path, size, at, name) && append(path, size, at, ".VMM");
}

VmOpenResult backing_store_open(const char* swap_directory) {
    // Only the bytes ever set are cleared: a bitmap of 8 KB that a small
    // session never uses costs no memory.
    memset(heap.slot_bitmap, 0, heap.slot_bytes_touched);
    heap.slot_bytes_touched = 0;
    heap.slot_hint = 0;
    heap.xms_present = _XMM_Installed() != 0;
    heap.xms_usable = false;
    if (heap.xms_present) {
        int32_t kb = _XMM_QueryLargestFree();
        heap.xms_usable = kb >= 0 && static_cast<long>(kb) * 1024 >= heap.page_size;
    }
    heap.swap_handle = -1;
    if (!swap_file_name(swap_directory, heap.swap_path, sizeof heap.swap_path)) {
        swap_file_report(heap.swap_path, file_error_text(ENAMETOOLONG));
        return VM_OPEN_NO_SWAP_FILE;
    }
    int fd = file_create_new(heap.swap_path, 0600);
    if (fd < 0) {
        swap_file_report(heap.swap_path, file_error_text(file_last_error));
        return VM_OPEN_NO_SWAP_FILE;
    }
    heap.swap_handle = fd;
    if (!swap_file_register(heap.swap_path)) {
        // Cannot happen: the register has the same room as the path.
        (void)file_close(fd);  // the empty file is deleted next
        (void)file_delete(heap.swap_path);  // empty: nothing of the user's in it
        heap.swap_handle = -1;
        return VM_OPEN_NO_SWAP_FILE;
    }
    return VM_OPEN_OK;
}

void backing_store_close() {
    if (heap.swap_handle >= 0) {
        (void)file_close(heap.swap_handle);  // the swap file is deleted next: its pages are not kept
        heap.swap_handle = -1;
        (void)file_delete(heap.swap_path);  // nothing to do about it at closing
        swap_file_forget();
    }
    if (!heap.table) return;
    for (uint16_t i = 0; i < heap.used; ++i) {
        PageEntry& e = heap.table[i];
        if (e.state == PAGE_IN_XMS) {
            _XMM_FreeExtended(e.location.xms_handle);
            e.state = PAGE_EMPTY;
        }
    }
}

bool page_out(PageEntry& entry) {
    uint8_t* buffer = entry.location.buffer;
    uint32_t p = heap.page_size;
    if (heap.xms_usable) {
        // Rounds up to whole kilobytes: 16,384 bytes take 16, 16,386 take 17.
        int32_t handle = _XMM_AllocateExtended(static_cast<uint16_t>((p + 1023) / 1024));
        if (handle < 0) {
            // Later page_outs go straight to the swap file until page_in frees a block.
            heap.xms_usable = false;
        } else {
            XmsMove move{p, 0, reinterpret_cast<uintptr_t>(buffer), static_cast<uint16_t>(handle), 0};
            if (_XMM_MoveExtended(&move) >= 0) {
                entry.location.xms_handle = static_cast<uint16_t>(handle);
                entry.state = PAGE_IN_XMS;
                return true;
            }
            // The block does not hold the page: the swap file takes it.
            (void)_XMM_FreeExtended(static_cast<uint16_t>(handle));
        }
    }
    if (heap.swap_handle < 0) return false;
    long slot = lowest_free_slot();
    if (slot < 0) return false;
    set_slot(static_cast<uint32_t>(slot));
    long long offset = static_cast<long long>(slot) * p;
    if (file_seek(heap.swap_handle, offset) != offset ||
        file_write(heap.swap_handle, buffer, p) != static_cast<long>(p)) {
        // The entry is still unchanged here, so obtain_buffer can put the page back on the
        // resident list.
        clear_slot(static_cast<uint32_t>(slot));
        return false;
    }
    entry.location.swap_offset = static_cast<uint32_t>(offset);
    entry.state = PAGE_IN_SWAP_FILE;
    return true;
}

bool page_in(PageEntry& entry, uint8_t* buffer) {
    uint32_t p = heap.page_size;
    if (entry.state == PAGE_IN_SWAP_FILE) {
        long long offset = entry.location.swap_offset;
        if (heap.swap_handle < 0 || file_seek(heap.swap_handle, offset) != offset ||
            file_read(heap.swap_handle, buffer, p) != static_cast<long>(p))
            return false;
        // Offset 49,152 with 16,384-byte pages is slot 3. The slot may be reused from here on, so
        // the caller must update the entry before another page_out.
        clear_slot(static_cast<uint32_t>(offset / p));
        return true;
    }
    if (entry.state == PAGE_IN_XMS) {
        XmsMove move{p, entry.location.xms_handle, 0, 0, reinterpret_cast<uintptr_t>(buffer)};
        // A failed move leaves the buffer without the page: keep the block,
        // which is the only copy, and let the lock report the failure.
        if (_XMM_MoveExtended(&move) < 0) return false;
        (void)_XMM_FreeExtended(entry.location.xms_handle);
        // The block just freed may have room for a page again.
        heap.xms_usable = true;
        return true;
    }
    return false;
}

// State and location stay as they were, so the caller must overwrite them; a second release could
// free a slot another page has since taken.
void release_stored_copy(PageEntry& entry) {
    if (entry.state == PAGE_IN_SWAP_FILE) clear_slot(entry.location.swap_offset / heap.page_size);
    else if (entry.state == PAGE_IN_XMS) (void)_XMM_FreeExtended(entry.location.xms_handle);
}
