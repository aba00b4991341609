/*
 * Turns a resolved path into a read-only descriptor and gives the other file modules their
 * directory split, errno mapping and uncached read. Nothing here calls RunError: failures come
 * back as return values, so the caller decides whether they end the program.
 */
#include "platform/dos/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/runtime/halt.h"

// O_NONBLOCK keeps the open of a FIFO without a writer from waiting; a regular file
// reads the same with or without it, and it is cleared again all the same.
int OpenForReading(const std::string& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        // Set after the close, which could overwrite errno.
        errno = EINVAL;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

bool ReadUncached(int fd, unsigned char* out, std::size_t size, std::size_t& done) {
    constexpr std::size_t kBlock = 4096;
    const int flags = fcntl(fd, F_GETFL);
    // This early return leaves done as the caller set it, so callers start it at 0.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return false;
    // O_DIRECT wants buffer, offset and length in whole blocks, so the span is rounded up past
    // size: 100 gives 4096, and 4096 gives 8192. A longer file can therefore push done above size.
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
        // A count off the block boundary marks the end of the file, and a read from there would be
        // misaligned.
        if (done % kBlock != 0) break;
    }
    fcntl(fd, F_SETFL, flags);
    if (read) std::memcpy(out, buffer, std::min(done, size));
    std::free(buffer);
    if (!read) done = 0;
    return read;
}
