#include "platform/dos/line_append.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"

bool AppendTextLine(std::string_view dosName, std::string_view line, std::string& reason) {
    const std::string path = ResolveDosPath(dosName);
    int fd = -1;
    do {
        // O_NONBLOCK: a FIFO put in the log's place must not hold the session in open().
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        reason = "not a regular file";
        return false;
    }
    std::string whole(line);
    whole += '\n';
    ssize_t written = -1;
    do {
        written = write(fd, whole.data(), whole.size());
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    close(fd);
    if (written == static_cast<ssize_t>(whole.size())) return true;
    // A short write (a full disk) leaves part of a line that cannot be taken back: other
    // nodes may have appended behind it. It is reported like any failed write.
    reason = written < 0 ? std::strerror(writeError) : "the disk is full";
    return false;
}

std::string ReadFileTail(std::string_view dosName, std::size_t maxBytes) {
    const int fd = OpenForReading(ResolveDosPath(dosName));
    if (fd < 0) return {};
    struct stat info {};
    std::string tail;
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        const std::size_t from = size > maxBytes ? size - maxBytes : 0;
        tail.resize(size - from);
        std::size_t done = 0;
        while (done < tail.size()) {
            const ssize_t got = pread(fd, tail.data() + done, tail.size() - done, static_cast<off_t>(from + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        tail.resize(done);
        // A cut line at the start is no line.
        if (from > 0) {
            const std::size_t end = tail.find('\n');
            tail.erase(0, end == std::string::npos ? tail.size() : end + 1);
        }
    }
    close(fd);
    return tail;
}
