#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"
#include "platform/dos/record_journal.h"
#include "platform/runtime/halt.h"

namespace {

struct RecordLockState {
    int patienceMs = kLockPatienceMs;
    bool refusalNoted = false;
    // The draws of the polling pauses, and the process they were seeded in: a forked
    // child seeds its own rather than repeat its parent's pauses.
    std::uint64_t draws = 0;
    pid_t drawsOf = 0;
};

RecordLockState state;

// How often a blocked wait wakes at most, to look for a hang-up that arrived just before
// it blocked (one arriving during the wait interrupts it at once) and for the end of the
// patience, which the wake just before it is timed to. Seldom: every wake of a waiter
// leaves the kernel's queue and joins it again, which with a thousand waiters costs more
// than the adds themselves.
constexpr long long kWakeMs = 1000;
// The kernel's deadlock check can refuse a wait that would close a cycle of waiters
// across files; the wait is tried again after this pause, as the cycle breaks on its own
// when another of its members gives up.
constexpr long kDeadlockPauseNs = 10000000L;
// Where the lock is polled, the pauses between tries double up to the longest, each one
// drawn at random around its length (DrawLockPause).
constexpr long kFirstPauseNs = 1000000L;
constexpr long kLongestPauseNs = 50000000L;

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Wake(int) {}

// The waker: a timer whose signal has a handler that does nothing and is installed
// without SA_RESTART, so that it breaks a blocked F_SETLKW off with EINTR. The blocked
// lock is the kernel's (or the lock manager's) queue: a released lock goes to a waiter at
// once, where a program polling for it would find it only at its next try.
struct Waker {
    bool made = false;
    timer_t timer{};
};

Waker waker;

// Wakes the wait every ms milliseconds from now. Repeating, so that a wake that comes
// between the arming and the wait still leaves the next one to end it.
bool StartWaker(long long ms) {
    if (!waker.made) {
        struct sigaction action {};
        action.sa_handler = Wake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        if (sigaction(SIGRTMIN, &action, nullptr) != 0) return false;
        sigevent event {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGRTMIN;
        if (timer_create(CLOCK_MONOTONIC, &event, &waker.timer) != 0) return false;
        waker.made = true;
    }
    itimerspec every{};
    every.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    every.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    every.it_interval = every.it_value;
    return timer_settime(waker.timer, 0, &every, nullptr) == 0;
}

// The signal is never blocked, so one that fired before the timer stopped has been taken
// by then: nothing is left to interrupt a later call.
void StopWaker() {
    if (!waker.made) return;
    const itimerspec never{};
    timer_settime(waker.timer, 0, &never, nullptr);
}

// Whether the kernel of this machine keeps the file's locks itself, so that a blocked
// wait ends at once on the waker's signal and leaves nothing behind. A lock manager across
// the network (NFS, SMB) or a FUSE file system (GlusterFS) may go on waiting past a
// signal, and may grant a wait that was given up to nobody: there the lock is polled.
// On FUSE a signal turns into an interrupt request to the file system's daemon, and the
// waiter sleeps, deaf to everything but SIGKILL, until the daemon answers. GlusterFS's
// client answers one interrupted F_SETLKW or F_OFD_SETLKW with EINTR at once, but with
// tens of waiters woken once a second its volume stops answering altogether: every
// waiter sleeps on, SIGTERM ends none of them, and the mounts of every machine drop
// after the client's ping time-out.
bool KernelKeepsLocks(int fd) {
    struct statfs info {};
    if (fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // Btrfs
        case 0x01021994UL:  // tmpfs
        case 0xF2F52010UL:  // F2FS
        case 0x2FC12FC1UL:  // ZFS
        case 0x794C7630UL:  // overlayfs
            return true;
        default:
            return false;
    }
}

// splitmix64: a fast generator whose every seed, however alike, gives an unrelated run.
std::uint64_t NextDraw() {
    std::uint64_t z = (state.draws += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void Pause(long pauseNs) {
    const timespec pause{0, pauseNs};
    nanosleep(&pause, nullptr);
}

// Across machines the lock can only be polled, and a hundred doors of one machine polling
// it leave it idle between their tries. They take turns instead: each waits in this
// kernel's queue for a lock on a file of this machine's own, named after the record
// file as this machine sees it, and keeps it until it lets the record go. One of them
// polls, and the next tries the moment the last is done. False when the patience ran out
// in the queue; where no queue file can be had (another user's, say), the door polls
// without one.
bool JoinMachineQueue(RecordFile& file, long long deadline) {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    if (!HeldFile(file, device, inode)) return true;
    char path[96];
    std::snprintf(path, sizeof path, "/tmp/murvane-%llx-%llx.queue", static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode));
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return true;
    struct stat queue {};
    if (fstat(fd, &queue) != 0 || !S_ISREG(queue.st_mode) || !KernelKeepsLocks(fd)) {
        close(fd);
        return true;
    }
    for (;;) {
        const long long now = NowMs();
        if (now >= deadline) {
            close(fd);
            return false;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool waiting = StartWaker(std::clamp(deadline - now, 1LL, kWakeMs));
        const int taken = fcntl(fd, waiting ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
        const int error = errno;
        if (waiting) StopWaker();
        if (taken == 0) {
            file.queueFd = fd;
            return true;
        }
        if (error != EINTR && error != EAGAIN && error != EACCES) {
            close(fd);
            return true;
        }
        PollSignals();
        if (!waiting) Pause(kDeadlockPauseNs);
    }
}

bool Refused(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

void NoteRefusal(const RecordFile& file, int error) {
    if (state.refusalNoted) return;
    state.refusalNoted = true;
    NoteOnStderr(file.name + ": this file system refuses locks (" + std::strerror(error) +
                 "); going on without them");
}

// Another program may have replaced the file (renamed another over it, or removed it)
// while this one waited: the lock is then on a file nobody else will look at.
bool StillNamed(const RecordFile& file) {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    struct stat named {};
    if (!HeldFile(file, device, inode) || !StatDosPath(file.name, named)) return false;
    return device == static_cast<std::uint64_t>(named.st_dev) && inode == static_cast<std::uint64_t>(named.st_ino);
}

void Reopen(RecordFile& file) {
    const std::string name = file.name;
    const RecordAccess access = file.access;
    RecordClose(file);
    switch (access) {
        case RecordAccess::Read: RecordOpenForReading(file, name); break;
        case RecordAccess::ReadWrite: RecordOpen(file, name); break;
        case RecordAccess::ReadWriteCreate: RecordOpenOrCreate(file, name); break;
    }
}

// Pages this host cached may be older than what another host wrote under the lock that
// this one now holds; the next read must come from the file system. Written pages are
// clean here, as every write is pushed to the disk before its lock is released.
void DropCachedPages(const RecordFile& file) { posix_fadvise(file.fd, 0, 0, POSIX_FADV_DONTNEED); }

void Held(RecordFile& file, LockKind kind) {
    DropCachedPages(file);
    file.uncached = true;
    ForgetUnderLock(file);
    TakeUpJournal(file, kind == LockKind::Exclusive);
}

}  // namespace

// Tries the lock at once, then, while another program holds it, waits in the kernel's
// queue for it until the patience runs out. A hang-up while waiting for another node's
// lock ends the door rather than the wait.
bool RecordLock(RecordFile& file, LockKind kind) {
    if (file.fd < 0) RunError(kFileNotOpen);
    const long long deadline = NowMs() + state.patienceMs;
    bool waiting = false;
    bool polling = false;
    long pauseNs = kFirstPauseNs;
    const auto stopWaiting = [&] {
        if (waiting) StopWaker();
        waiting = false;
    };
    for (;;) {
        struct flock lock {};
        lock.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        if (fcntl(file.fd, waiting ? F_SETLKW : F_SETLK, &lock) == 0) {
            stopWaiting();
            if (StillNamed(file)) {
                Held(file, kind);
                return true;
            }
            Reopen(file);
            continue;
        }
        const int error = errno;
        if (Refused(error)) {
            stopWaiting();
            NoteRefusal(file, error);
            Held(file, kind);
            return true;
        }
        if (error != EINTR && error != EAGAIN && error != EACCES && error != EDEADLK) {
            stopWaiting();
            RunError(kAccessDenied);
        }
        if (SignalPending()) stopWaiting();
        PollSignals();
        const long long now = NowMs();
        if (now >= deadline) {
            stopWaiting();
            LeaveMachineQueue(file);
            return false;
        }
        const long long untilWake = std::clamp(deadline - now, 1LL, kWakeMs);
        if (error == EDEADLK) {
            Pause(kDeadlockPauseNs);
        } else if (waiting) {
            // Woken: the next wake is due at the patience's end if that comes first.
            if (untilWake < kWakeMs) StartWaker(untilWake);
        } else if (!polling) {
            // A blocked wait where this kernel keeps the locks and the waker can keep the
            // patience; polling anywhere else, as across machines.
            waiting = KernelKeepsLocks(file.fd) && StartWaker(untilWake);
            polling = !waiting;
        }
        if (polling && kind == LockKind::Exclusive && file.queueFd < 0) {
            if (!JoinMachineQueue(file, deadline)) return false;
            continue;  // the turn may have come long after the last try
        }
        if (polling) {
            Pause(DrawLockPause(pauseNs));
            pauseNs = pauseNs * 2 > kLongestPauseNs ? kLongestPauseNs : pauseNs * 2;
        }
    }
}

void RecordUnlock(RecordFile& file) {
    if (file.fd < 0) RunError(kFileNotOpen);
    file.uncached = false;
    ForgetUnderLock(file);
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    fcntl(file.fd, F_SETLK, &lock);
    LeaveMachineQueue(file);
}

// The queue's lock goes with its descriptor, to the next door of this machine.
void LeaveMachineQueue(RecordFile& file) {
    if (file.queueFd < 0) return;
    close(file.queueFd);
    file.queueFd = -1;
}

// Doors that began waiting together would, with equal pauses, all try at the same moments:
// one takes the lock, and the others sleep through its release, so that the lock lies idle
// for most of every pause and a queue of a few hundred outlasts the patience. Pauses drawn
// from half to one and a half times their length keep the same rate of tries on the file
// system, while the tries of the waiters spread over the pause, one coming soon after any
// release.
long DrawLockPause(long lengthNs) {
    const pid_t self = getpid();
    if (state.drawsOf != self) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state.draws = (static_cast<std::uint64_t>(self) << 40) ^
                      (static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL +
                       static_cast<std::uint64_t>(now.tv_nsec));
        state.drawsOf = self;
    }
    const auto length = static_cast<std::uint64_t>(std::max(lengthNs, 2L));
    return static_cast<long>(length / 2 + NextDraw() % length);
}

void SetLockPatience(int milliseconds) { state.patienceMs = milliseconds; }

void RecordFilesReset() { state = RecordLockState{}; }
