#include "platform/dos/open_file.h"

#include <fcntl.h>

#include <cerrno>

int OpenForReading(const std::string& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
