// The backing store of the paged heap: where pages go when they leave
// memory.  Extended memory is tried first; when it has no room the page
// goes to a slot of the swap file.  The swap file has no header and no
// index: it is a sequence of page images at offsets slot * P, and only the
// page table knows which page is where.
//
// The swap file holds the user's text.  It is created new (never through an
// existing name or a symbolic link) with mode 0600, and it is removed by
// vm_close, by any exit through exit(), and by vm_emergency_unlink from a
// signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/heap.hh"

// Builds the swap file's path into `path` (room `size`) and advances the
// name counter.  Name: the instance number in lower-case hexadecimal and
// the counter in decimal.  Directory: `directory` when given and not empty,
// else PCVMM when set, else TMPDIR when set and not empty, else /tmp; a "/"
// is added unless it ends in one or is empty.  The extension is ".VMM".
// When the directory is relative and the current directory cannot be read,
// the path is the name alone.  False when the path does not fit.
[[nodiscard]] bool swap_file_name(const char* directory, char* path, size_t size);

// Opening part of vm_open: clears the slot bitmap, detects extended memory
// and creates the swap file.  Returns VM_OPEN_OK, or VM_OPEN_NO_SWAP_FILE
// after writing "path: reason" to the error output.
[[nodiscard]] VmOpenResult backing_store_open(const char* swap_directory);
// Closing part of vm_close: closes and deletes the swap file and frees the
// extended-memory blocks of the pages held there.
void backing_store_close();

// Stores a resident entry's P bytes elsewhere and records where: in a new
// extended-memory block, or in the swap file when extended memory is not
// usable or its allocation or move fails.  On failure the entry is
// unchanged.  The buffer is left untouched.
[[nodiscard]] bool page_out(PageEntry& entry);
// Fills `buffer` from a stored entry and releases the stored copy.  On
// failure (a swap-file seek or read, or an extended-memory move) the stored
// copy stays.  The caller makes the entry resident.
[[nodiscard]] bool page_in(PageEntry& entry, uint8_t* buffer);
// Drops a stored entry's copy without reading it (its page holds no block
// in use): frees its extended-memory block or its swap-file slot.
void release_stored_copy(PageEntry& entry);
