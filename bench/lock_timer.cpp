// A preloaded shim for the lock-hold benchmark: it times every write lock of a whole
// file taken with fcntl (F_SETLK or F_SETLKW) to its unlock on the same descriptor and
// appends the seconds held, one a line, to the file MURVANE_LOCK_TIMES names. Unlike a
// tracer it stops nothing, so the hold it sees is the program's own.
//
//   LD_PRELOAD=libbench_lock_timer.so MURVANE_LOCK_TIMES=FILE program ...
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

using Fcntl = int (*)(int, int, ...);

constexpr int kWatched = 1024;
double lockedAt[kWatched];

double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Record(double seconds) {
    const char* path = std::getenv("MURVANE_LOCK_TIMES");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%.9f\n", seconds);
    (void)!write(fd, line, static_cast<size_t>(length));
    close(fd);
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
    static const Fcntl real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int result = real(fd, cmd, arg);
    if (result != 0 || (cmd != F_SETLK && cmd != F_SETLKW) || fd < 0 || fd >= kWatched) return result;
    const flock* lock = static_cast<const flock*>(arg);
    if (lock->l_type == F_WRLCK) {
        lockedAt[fd] = NowSeconds();
    } else if (lock->l_type == F_UNLCK && lockedAt[fd] > 0) {
        Record(NowSeconds() - lockedAt[fd]);
        lockedAt[fd] = 0;
    }
    return result;
}

// glibc's own name for it, which a program built with large-file offsets may call.
extern "C" int fcntl64(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return fcntl(fd, cmd, arg);
}
