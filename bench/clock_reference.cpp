// The reference beside idle nodes with the status line on: a bare loop that sleeps in
// poll() until just after the next second and wakes, as a node's clock does. With
// "write" it also writes a five-character clock to its standard output on every wake, so
// that on a pty it pays for the line discipline as a node's refreshed clock does.
// It runs until its standard input closes (or ends on a signal).
//
//   bench_clock_reference [write]
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool write = argc > 1 && std::strcmp(argv[1], "write") == 0;
    int secondsLeft = 3600;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int ms = 1000 - static_cast<int>(now.tv_nsec / 1000000) + 1;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, ms) > 0) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0) return 0;
        }
        if (!write) continue;
        char clock[16];
        const int length = std::snprintf(clock, sizeof clock, "\r%2d:%02d", secondsLeft / 60, secondsLeft % 60);
        if (::write(STDOUT_FILENO, clock, static_cast<size_t>(length)) < 0) return 0;
        if (secondsLeft > 0) --secondsLeft;
    }
}
