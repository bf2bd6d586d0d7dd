// util/file.cpp: reading data files without blocking or reading for ever, and
// saving files whole: beside the target, then renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/util.h"

// ---- Reading ------------------------------------------------------------------

const char* file_status_text(FileStatus status) {
    switch (status) {
    case FILE_OK: return "read";
    case FILE_MISSING: return "missing";
    case FILE_NOT_REGULAR: return "not a regular file";
    case FILE_TOO_LARGE: return "too large";
    default: return "unreadable";
    }
}

static FileStatus status_of_errno(int err) {
    return err == ENOENT || err == ENOTDIR ? FILE_MISSING : FILE_UNREADABLE;
}

FileStatus file_read_regular(const char* path, size_t max_size, uint8_t** data, size_t* size) {
    *data = nullptr;
    *size = 0;
    // Devices, FIFOs and folders are refused before they are opened, and the open
    // itself cannot wait for a FIFO's writer; the opened file is checked again.
    struct stat st;
    if (stat(path, &st) != 0) return status_of_errno(errno);
    if (!S_ISREG(st.st_mode)) return FILE_NOT_REGULAR;
    if (uint64_t(st.st_size) > max_size) return FILE_TOO_LARGE;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return status_of_errno(errno);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FILE_NOT_REGULAR;
    }
    // The file may grow while it is read: never more than max_size is kept.
    size_t capacity = size_t(st.st_size) + 1, used = 0;
    uint8_t* buf = static_cast<uint8_t*>(mem_alloc(capacity));
    FileStatus status = FILE_OK;
    for (;;) {
        if (used == capacity) {
            if (capacity > max_size) {
                status = FILE_TOO_LARGE;
                break;
            }
            capacity = capacity * 2 > max_size + 1 ? max_size + 1 : capacity * 2;
            buf = static_cast<uint8_t*>(mem_realloc(buf, capacity));
        }
        ssize_t got = read(fd, buf + used, capacity - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            status = FILE_UNREADABLE;
            break;
        }
        if (got == 0) break;
        used += size_t(got);
    }
    close(fd);
    if (status == FILE_OK && used > max_size) status = FILE_TOO_LARGE;
    if (status != FILE_OK) {
        std::free(buf);
        return status;
    }
    *data = buf;
    *size = used;
    return FILE_OK;
}

// ---- Saving -------------------------------------------------------------------

static bool failed(char* reason, size_t reason_size, const char* format, ...) {
    if (reason && reason_size) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(reason, reason_size, format, args);
        va_end(args);
    }
    return false;
}

static bool write_all(int fd, const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

static std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names: symlinks followed one by one, each relative
// link taken from the folder of the link. The last name need not exist.
static bool resolve_links(const char* path, std::string* out, int* err) {
    std::string p = path;
    for (int hops = 0;; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) break;
            *err = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hops == 40) {
            *err = ELOOP;
            return false;
        }
        char link[4096];
        ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *err = errno;
            return false;
        }
        link[n] = 0;
        p = link[0] == '/' ? std::string(link) : folder_of(p) + "/" + link;
    }
    *out = p;
    return true;
}

// Neither the owner's nor anyone else's write bit, or not writable by this user.
// Root may write any file, so for root only the bits tell.
static bool read_only(const char* path, const struct stat& st) {
    return !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) || access(path, W_OK) != 0;
}

// A new file beside target that no one else can have made: created exclusively
// under a name not in use, with the usual permissions (0666 less the umask).
static struct {
    unsigned counter = 0;   // names tried so far, so no two tries repeat a name
} saving;

static int create_beside(const std::string& target, std::string* temp) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned seed = unsigned(getpid()) * 2654435761u ^ unsigned(now.tv_nsec);
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned v = seed + 0x9E3779B9u * ++saving.counter;
        v ^= v >> 15;
        v *= 0x2C1B3C6Du;
        v ^= v >> 12;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", v);
        *temp = target + suffix;
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool file_save(const char* path, const void* bytes, size_t size, int flags, char* reason,
               size_t reason_size) {
    if (!path || !*path) return failed(reason, reason_size, "no path");
    if ((flags & SAVE_DASH_IS_STDOUT) && std::strcmp(path, "-") == 0) {
        if (!write_all(STDOUT_FILENO, bytes, size))
            return failed(reason, reason_size, "%s", std::strerror(errno));
        return true;
    }

    struct stat st;
    bool exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) return failed(reason, reason_size, "%s", std::strerror(errno));
    struct stat link_st;
    if ((flags & SAVE_NEW_ONLY) && (exists || lstat(path, &link_st) == 0)) return failed(reason, reason_size, "exists");
    if (exists && !S_ISREG(st.st_mode)) {
        if (!(flags & SAVE_INTO_OTHER_FILES))
            return failed(reason, reason_size, "not a regular file; left as it is");
        // A device, FIFO or the like takes the bytes as they are written.
        int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return failed(reason, reason_size, "%s", std::strerror(errno));
        bool ok = write_all(fd, bytes, size);
        int err = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        return ok ? true : failed(reason, reason_size, "%s", std::strerror(err));
    }
    if (exists && (flags & SAVE_SPARE_READ_ONLY) && read_only(path, st))
        return failed(reason, reason_size, "read-only; left as it is");

    std::string target, temp;
    int err = 0;
    if (!resolve_links(path, &target, &err)) return failed(reason, reason_size, "%s", std::strerror(err));
    int fd = create_beside(target, &temp);
    if (fd < 0)
        return failed(reason, reason_size, "cannot create a file in %s: %s", folder_of(target).c_str(),
                      std::strerror(errno));
    bool ok = (!exists || fchmod(fd, st.st_mode & 07777) == 0) && write_all(fd, bytes, size) &&
              fsync(fd) == 0;
    err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // A new file only: linked into place, which fails where the name was
    // taken meanwhile, rather than renamed over it.
    if (ok && (flags & SAVE_NEW_ONLY)) {
        if (link(temp.c_str(), target.c_str()) != 0) {
            ok = false;
            err = errno;
        }
        unlink(temp.c_str());
        if (!ok && err == EEXIST) return failed(reason, reason_size, "exists");
    } else if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return failed(reason, reason_size, "%s", std::strerror(err));
    }
    return true;
}
