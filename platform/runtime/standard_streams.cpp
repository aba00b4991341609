/*
 * Writes whole texts straight to the descriptors, past stdio. Both writers flush the matching
 * stdio stream first and share one loop that carries on after a partial write.
 */
#include "platform/runtime/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

bool WriteAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        // A signal that came before any byte was written is no failure; the same rest is tried
        // again.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

bool WriteStandardOutput(std::string_view text) {
    // What stdio may hold for standard output goes first, so the order is kept.
    if (std::fflush(stdout) != 0) return false;
    return WriteAll(STDOUT_FILENO, text);
}

void WriteStandardError(std::string_view text) {
    std::fflush(stderr);
    std::string line(text);
    line += '\n';
    WriteAll(STDERR_FILENO, line);
}
