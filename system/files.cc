#include "system/files.hh"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/services.hh"

int file_last_error = 0;
FileFaults file_faults;

namespace {

// Counts a call of one kind down; true when this call is to fail.
bool inject(int& countdown) {
    if (countdown < 0) return false;
    if (countdown == 0 && file_faults.persistent) {
        errno = file_faults.error ? file_faults.error : EIO;
        return true;
    }
    if (countdown-- == 0) {
        errno = file_faults.error ? file_faults.error : EIO;
        return true;
    }
    return false;
}

// The critical-error code of a failure, 0 when it is not one: a device
// that is not there (no medium, no such device) is "drive not ready", any
// other input/output error a general failure.
int critical_code(int error) {
#ifdef ENOMEDIUM
    if (error == ENOMEDIUM) return CRITICAL_NOT_READY;
#endif
    if (error == ENXIO || error == ENODEV) return CRITICAL_NOT_READY;
    if (error == EIO) return CRITICAL_GENERAL_FAILURE;
    return 0;
}

// Records a failure; hardware-like errors go through the critical-error hook.
int fail() {
    file_last_error = errno;
    if (int code = critical_code(errno)) {
        critical_error_handler(code);
        errno = file_last_error;  // the handler may have touched it
    }
    return -1;
}

FileStamp stamp_of(const struct stat& st) {
    FileStamp stamp{};
    stamp.exists = true;
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    stamp.size = static_cast<long long>(st.st_size);
    stamp.modified_seconds = static_cast<long long>(st.st_mtim.tv_sec);
    stamp.modified_nanoseconds = static_cast<long>(st.st_mtim.tv_nsec);
    return stamp;
}

// The write bits of a file's mode that apply to the user, judged from the
// permission bits as a DOS attribute was: the owner's when the user owns
// the file, else the group's when the user is in its group (supplementary
// groups count), else the others'; root writes through any of them, yet a
// file without any write bit is read-only even for root.
mode_t write_bits_for_user(const struct stat& st) {
    uid_t user = geteuid();
    if (user == 0) return S_IWUSR | S_IWGRP | S_IWOTH;
    if (st.st_uid == user) return S_IWUSR;
    if (st.st_gid == getegid()) return S_IWGRP;
    int count = getgroups(0, nullptr);
    if (count <= 0) return S_IWOTH;
    auto* groups = static_cast<gid_t*>(malloc(static_cast<size_t>(count) * sizeof(gid_t)));
    if (groups == nullptr) return S_IWOTH;
    count = getgroups(count, groups);
    bool member = false;
    for (int i = 0; i < count && !member; ++i) member = groups[i] == st.st_gid;
    free(groups);
    return member ? S_IWGRP : S_IWOTH;
}

}  // namespace

int file_open(const char* path, int mode) {
    if (inject(file_faults.open_countdown)) return fail();
    // Without O_NONBLOCK the open of a named pipe waits for a writer that
    // may never come; opened so, a pipe nobody writes to reads as empty.
    // Reads block as usual afterwards.
    int flags = (mode == FILE_UPDATE ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    int fd;
    do fd = open(path, flags); while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail();
    (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);  // the access mode and O_CLOEXEC are not changed so
    return fd;
}

int file_open_to_overwrite(const char* path, long long size) {
    if (inject(file_faults.open_countdown)) return fail();
    // O_NONBLOCK: a named pipe without a reader fails at once instead of
    // waiting; it is no regular file anyway.
    int fd;
    do fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK); while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) {
        (void)close(fd);
        errno = EINVAL;
        return fail();
    }
    return fd;
}

static int create_with(const char* path, unsigned permissions, int extra) {
    if (inject(file_faults.open_countdown)) return fail();
    int fd;
    do fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | extra, permissions);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? fail() : fd;
}

int file_create_new(const char* path, unsigned permissions) {
    return create_with(path, permissions, O_EXCL | O_NOFOLLOW);
}

int file_create(const char* path, unsigned permissions) {
    return create_with(path, permissions, O_TRUNC);
}

long file_read(int handle, void* buffer, size_t count) {
    if (inject(file_faults.read_countdown)) return fail();
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

long file_write(int handle, const void* buffer, size_t count) {
    if (inject(file_faults.write_countdown)) {
        // A full disk gives a short write; other faults an error.
        if (errno == ENOSPC) {
            file_last_error = ENOSPC;
            return static_cast<long>(count / 2);
        }
        return fail();
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0 && errno == ENOSPC) {
                file_last_error = ENOSPC;
                break;
            }
            return fail();
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

long long file_seek(int handle, long long offset) {
    off_t at = lseek(handle, static_cast<off_t>(offset), SEEK_SET);
    return at < 0 ? fail() : static_cast<long long>(at);
}

int file_sync(int handle) {
    if (inject(file_faults.write_countdown)) return fail();
    return fsync(handle) < 0 ? fail() : 0;
}

int file_close(int handle) {
    if (inject(file_faults.close_countdown)) {
        // As a close that fails with EIO: the handle is gone, the writes may be lost.
        const int error = errno;
        (void)close(handle);
        errno = error;
        return fail();
    }
    return close(handle) < 0 ? fail() : 0;
}

int file_delete(const char* path) { return unlink(path) < 0 ? fail() : 0; }

int file_rename(const char* from, const char* to) {
    return rename(from, to) < 0 ? fail() : 0;
}

FileInfo file_info(const char* path) {
    FileInfo info{};
    struct stat st;
    if (stat(path, &st) != 0) {
        info.error = errno;
        info.lookup_failed = errno != ENOENT && errno != ENOTDIR;
        return info;
    }
    info.exists = true;
    info.is_directory = S_ISDIR(st.st_mode);
    info.is_special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
    info.is_device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    info.permissions = st.st_mode & 07777;
    info.writable = (st.st_mode & write_bits_for_user(st)) != 0;
    info.size = static_cast<long long>(st.st_size);
    info.owner = st.st_uid;
    info.group = st.st_gid;
    info.links = static_cast<unsigned long>(st.st_nlink);
    info.stamp = stamp_of(st);
    return info;
}

int file_make_writable(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return fail();
    // Root may write through any bit: its own is the one to add.
    mode_t bit = geteuid() == 0 ? S_IWUSR : write_bits_for_user(st);
    return file_set_permissions(path, (st.st_mode & 07777) | bit);
}

FileStamp file_stamp(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? stamp_of(st) : FileStamp{};
}

bool same_file_stamp(const FileStamp& a, const FileStamp& b) {
    if (a.exists != b.exists) return false;
    if (!a.exists) return true;
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_seconds == b.modified_seconds && a.modified_nanoseconds == b.modified_nanoseconds;
}

int file_set_owner(int handle, unsigned owner, unsigned group) {
    return fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)) < 0 ? fail() : 0;
}

bool file_owner_of(int handle, unsigned* owner, unsigned* group) {
    struct stat st;
    if (fstat(handle, &st) != 0) {
        (void)fail();
        return false;
    }
    *owner = st.st_uid;
    *group = st.st_gid;
    return true;
}

int file_truncate_here(int handle) {
    off_t at = lseek(handle, 0, SEEK_CUR);
    if (at < 0) return fail();
    int result;
    do result = ftruncate(handle, at); while (result < 0 && errno == EINTR);
    return result < 0 ? fail() : 0;
}

int file_set_permissions(const char* path, unsigned permissions) {
    return chmod(path, permissions) < 0 ? fail() : 0;
}

int make_directories(const char* path, unsigned permissions) {
    size_t n = strlen(path);
    if (n == 0 || n >= 4096) {
        errno = n ? ENAMETOOLONG : ENOENT;
        return fail();
    }
    struct stat st;
    // Nearly always there already: one lookup then.
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    while (n > 1 && path[n - 1] == '/') --n;
    // Up from the whole name to the first directory that exists, then down
    // again creating each: a call per missing component, not one per
    // component of the name.
    char partial[4096];
    size_t ends[128];  // the prefixes still to create, the longest first
    int missing = 0;
    size_t end = n;
    for (;;) {
        memcpy(partial, path, end);
        partial[end] = '\0';
        if (mkdir(partial, permissions) == 0) break;
        if (errno == EEXIST) {
            if (stat(partial, &st) != 0) return fail();
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return fail();
            }
            if (missing == 0) return 0;
            break;
        }
        if (errno != ENOENT) return fail();
        if (missing == 128) {
            errno = ENAMETOOLONG;
            return fail();
        }
        ends[missing++] = end;
        while (end > 0 && path[end - 1] != '/') --end;  // the parent: the last component off
        while (end > 1 && path[end - 1] == '/') --end;
        if (end == 0) return fail();  // a relative name's first component: its directory is gone
    }
    while (missing > 0) {
        end = ends[--missing];
        memcpy(partial, path, end);
        partial[end] = '\0';
        if (mkdir(partial, permissions) != 0 && errno != EEXIST) return fail();
    }
    return 0;
}

bool resolve_path(const char* path, char* buffer, size_t size) {
    char* full = realpath(path, nullptr);
    if (full == nullptr) return false;
    size_t n = strlen(full);
    bool fits = n < size;
    if (fits) memcpy(buffer, full, n + 1);
    free(full);
    return fits;
}

bool resolve_write_target(const char* path, char* buffer, size_t size) {
    if (resolve_path(path, buffer, size)) return true;
    // Links are followed as the kernel would, up to its own limit.
    std::string name = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            if (name.size() >= size) {
                errno = ENAMETOOLONG;
                (void)fail();
                return false;
            }
            memcpy(buffer, name.c_str(), name.size() + 1);
            return true;
        }
        char link[4096];
        ssize_t n = readlink(name.c_str(), link, sizeof link - 1);
        if (n < 0) {
            (void)fail();
            return false;
        }
        link[n] = '\0';
        if (link[0] == '/') {
            name = link;
        } else {
            size_t slash = name.rfind('/');
            name = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + link;
        }
    }
    errno = ELOOP;
    (void)fail();
    return false;
}

bool current_directory(char* buffer, size_t size) {
    if (size < 2 || getcwd(buffer, size - 1) == nullptr) return false;
    size_t n = strlen(buffer);
    if (n == 0 || buffer[n - 1] != '/') {
        buffer[n] = '/';
        buffer[n + 1] = '\0';
    }
    return true;
}

const char* get_env(const char* name) { return getenv(name); }

bool program_directory(char* buffer, size_t size) {
    char link[4096];
    ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = '\0';
    char* slash = strrchr(link, '/');
    if (slash == nullptr) return false;
    const size_t length = static_cast<size_t>(slash - link) + 1;
    if (length >= size) return false;
    memcpy(buffer, link, length);
    buffer[length] = '\0';
    return true;
}

const char* file_error_text(int error) { return strerror(error); }

unsigned current_user() { return static_cast<unsigned>(geteuid()); }

int file_open_own(const char* path, FileStamp* stamp) {
    *stamp = FileStamp{};
    if (inject(file_faults.open_countdown)) return fail();
    int fd;
    do fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) {
            file_last_error = ELOOP;
            return OPEN_NOT_OWN;
        }
        return fail();
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        file_last_error = EPERM;
        return OPEN_NOT_OWN;
    }
    (void)fcntl(fd, F_SETFL, O_RDONLY);  // reads block again: O_NONBLOCK is the only status flag it had
    *stamp = stamp_of(st);
    return fd;
}

int own_private_directory(const char* path) {
    if (make_directories(path, 0700) != 0) return -1;
    struct stat st;
    if (lstat(path, &st) != 0) return fail();
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        file_last_error = EPERM;
        return -1;
    }
    if ((st.st_mode & 077) != 0 && chmod(path, 0700) != 0) return fail();
    return 0;
}

void file_start_writeback(int handle, long long offset, long long length) {
#ifdef SYNC_FILE_RANGE_WRITE
    (void)sync_file_range(handle, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)handle;
    (void)offset;
    (void)length;
#endif
}
