#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos/files.h"
#include "platform/dos/record_journal.h"
#include "platform/runtime/halt.h"

namespace {

struct RecordLockState {
    int patienceMs = kLockPatienceMs;
    bool refusalNoted = false;
};

RecordLockState state;

constexpr long kFirstPauseNs = 1000000L;
constexpr long kLongestPauseNs = 50000000L;

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A hang-up while waiting for another node's lock ends the door rather than the wait.
void Pause(long& pauseNs) {
    const timespec pause{0, pauseNs};
    nanosleep(&pause, nullptr);
    PollSignals();
    pauseNs = pauseNs * 2 > kLongestPauseNs ? kLongestPauseNs : pauseNs * 2;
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
    struct stat held {};
    struct stat named {};
    if (fstat(file.fd, &held) != 0) return false;
    const std::string path = ResolveDosPath(file.name);
    if (path.empty() || stat(path.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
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
    TakeUpJournal(file, kind == LockKind::Exclusive);
}

}  // namespace

bool RecordLock(RecordFile& file, LockKind kind) {
    if (file.fd < 0) RunError(kFileNotOpen);
    const long long deadline = NowMs() + state.patienceMs;
    long pauseNs = kFirstPauseNs;
    for (;;) {
        struct flock lock {};
        lock.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        if (fcntl(file.fd, F_SETLK, &lock) == 0) {
            if (StillNamed(file)) {
                Held(file, kind);
                return true;
            }
            Reopen(file);
            continue;
        }
        const int error = errno;
        if (error == EINTR) {
            PollSignals();
            continue;
        }
        if (Refused(error)) {
            NoteRefusal(file, error);
            Held(file, kind);
            return true;
        }
        if (error != EAGAIN && error != EACCES) RunError(kAccessDenied);
        if (NowMs() >= deadline) return false;
        Pause(pauseNs);
    }
}

void RecordUnlock(RecordFile& file) {
    if (file.fd < 0) RunError(kFileNotOpen);
    file.uncached = false;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    fcntl(file.fd, F_SETLK, &lock);
}

void SetLockPatience(int milliseconds) { state.patienceMs = milliseconds; }

void RecordFilesReset() { state = RecordLockState{}; }
