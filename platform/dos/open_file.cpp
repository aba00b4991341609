#include "platform/dos/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/runtime/halt.h"

// A regular file reads and writes the same with or without O_NONBLOCK; it is cleared
// again all the same. A FIFO opened for writing alone without a reader fails with ENXIO,
// a directory opened for writing with EISDIR: both are no regular file either.
int OpenRegular(const std::string& path, int flags, unsigned mode, OpenedFile* opened) {
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENXIO || errno == EISDIR) errno = EINVAL;
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if (opened) *opened = OpenedFile{info.st_dev, info.st_ino, status >= 0 ? status & ~O_NONBLOCK : 0};
    return fd;
}

bool NotRegularError(int error) { return error == EINVAL; }

int OpenForReading(const std::string& path) { return OpenRegular(path, O_RDONLY); }

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// O_CREAT with O_EXCL makes a regular file or nothing: no FIFO, device or link can be
// opened through it, so the file needs no check afterwards.
int CreateNew(const std::string& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int CreateBeside(const std::string& path, std::string& temporary) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = ParentOf(path);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0;; ++attempt) {
        temporary = dir + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        const int fd = CreateNew(temporary);
        if (fd >= 0) ShareWithDirectoryGroup(fd, path);
        if (fd >= 0 || errno != EEXIST || attempt >= 100) return fd;
    }
}

void ShareWithDirectoryGroup(int fd, const std::string& path, unsigned directoryMode) {
    struct stat dir {}, file {};
    if (directoryMode == 0) {
        if (stat(ParentOf(path).c_str(), &dir) != 0) return;
        directoryMode = dir.st_mode;
    }
    if ((directoryMode & S_ISGID) == 0) return;
    if (fstat(fd, &file) != 0) return;
    const mode_t mode = file.st_mode & 07777;
    const mode_t shared = mode | ((mode & (S_IRUSR | S_IWUSR)) >> 3);
    // A file of another user's (a journal left behind) cannot be changed: it stays as it is.
    if (shared != mode && fchmod(fd, shared) != 0) return;
}

int CreateErrorNumber(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kPathNotFound;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EIO:
            return kDiskWriteError;
        default:
            return kAccessDenied;
    }
}

bool ReadUncached(int fd, int flags, unsigned char* out, std::size_t size, std::size_t& done) {
    constexpr std::size_t kBlock = 4096;
    if (fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return false;
    const std::size_t span = (size / kBlock + 1) * kBlock;
    auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(kBlock, span));
    bool read = buffer != nullptr;
    done = 0;
    while (read && done < size) {
        const ssize_t got = pread(fd, buffer + done, span - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) read = false;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
        if (done % kBlock != 0) break;
    }
    fcntl(fd, F_SETFL, flags);
    if (read) std::memcpy(out, buffer, std::min(done, size));
    std::free(buffer);
    if (!read) done = 0;
    return read;
}
