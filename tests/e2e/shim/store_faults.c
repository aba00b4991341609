/* Faults of the file system for the end-to-end tests, preloaded into a program:
 *   MURVANE_FAULT_WRITE=NAME  writes to the file called NAME fail: with
 *   MURVANE_FAULT_MODE=short  the first write gives half its bytes, every later one ENOSPC;
 *   otherwise every write fails at once with ENOSPC (a full disk).
 *   MURVANE_FAULT_SYNC=NAME   pushing the file called NAME to the disk (fsync, fdatasync)
 *                             fails.
 *   MURVANE_FAULT_ERRNO=EIO|EDQUOT  the error of those failures instead of ENOSPC.
 *   MURVANE_FAULT_LOCKS=1     every POSIX lock request fails with ENOLCK, as on NFS without
 *                             its lock manager. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int halfGiven;

static int FaultErrno(void) {
    const char* name = getenv("MURVANE_FAULT_ERRNO");
    if (name && strcmp(name, "EIO") == 0) return EIO;
    if (name && strcmp(name, "EDQUOT") == 0) return EDQUOT;
    return ENOSPC;
}

static int NamedBy(int fd, const char* variable) {
    const char* target = getenv(variable);
    if (!target || !*target) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    const char* base = strrchr(path, '/');
    return strcmp(base ? base + 1 : path, target) == 0;
}

static int Targeted(int fd) { return NamedBy(fd, "MURVANE_FAULT_WRITE"); }

/* How many of count bytes the faulty disk takes: -1 for ENOSPC. */
static ssize_t Allowed(size_t count) {
    const char* mode = getenv("MURVANE_FAULT_MODE");
    if (mode && strcmp(mode, "short") == 0 && !halfGiven && count > 1) {
        halfGiven = 1;
        return (ssize_t)(count / 2);
    }
    errno = FaultErrno();
    return -1;
}

ssize_t write(int fd, const void* data, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (Targeted(fd)) {
        const ssize_t allowed = Allowed(count);
        if (allowed < 0) return -1;
        count = (size_t)allowed;
    }
    return real(fd, data, count);
}

static ssize_t FaultyPwrite(const char* name, int fd, const void* data, size_t count, off_t at) {
    ssize_t (*real)(int, const void*, size_t, off_t) =
        (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, name);
    if (Targeted(fd)) {
        const ssize_t allowed = Allowed(count);
        if (allowed < 0) return -1;
        count = (size_t)allowed;
    }
    return real(fd, data, count, at);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t at) {
    return FaultyPwrite("pwrite", fd, data, count, at);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t at) {
    return FaultyPwrite("pwrite64", fd, data, count, at);
}

static int IsLock(int cmd) {
    return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || cmd == F_OFD_SETLK ||
           cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK;
}

static int FaultyFcntl(const char* name, int fd, int cmd, void* arg) {
    int (*real)(int, int, ...) = (int (*)(int, int, ...))dlsym(RTLD_NEXT, name);
    if (getenv("MURVANE_FAULT_LOCKS") && IsLock(cmd)) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return FaultyFcntl("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return FaultyFcntl("fcntl64", fd, cmd, arg);
}

static int FaultySync(const char* name, int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, name);
    if (NamedBy(fd, "MURVANE_FAULT_SYNC")) {
        errno = FaultErrno();
        return -1;
    }
    return real(fd);
}

int fsync(int fd) { return FaultySync("fsync", fd); }

int fdatasync(int fd) { return FaultySync("fdatasync", fd); }
