/*
 * Keeps one swap file path in static storage, guarded by a live flag and the owner's process id,
 * so a signal handler can unlink it without allocating.
 */
#include "system/swap_file.hh"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

char live_path[SWAP_PATH_ROOM];
volatile sig_atomic_t live = 0;
volatile pid_t owner_pid = 0;

}  // namespace

unsigned process_instance() { return static_cast<unsigned>(getpid()); }

bool swap_file_register(const char* path) {
    size_t n = strlen(path);
    if (n >= sizeof live_path) return false;
    // Off while the path changes, so a signal during the copy finds nothing to remove rather than
    // a half-written name.
    live = 0;
    memcpy(live_path, path, n + 1);
    owner_pid = getpid();
    live = 1;
    return true;
}

void swap_file_forget() { live = 0; }

void swap_file_report(const char* path, const char* reason) {
    fprintf(stderr, "%s: %s%s", path, reason, isatty(STDERR_FILENO) ? "\r\n" : "\n");
    fflush(stderr);
}

void swap_file_emergency_unlink() {
    if (!live || owner_pid != getpid()) return;
    live = 0;
    unlink(live_path);
}
