// The reference beside a door under an input flood: a bare loop that takes its standard
// input (a socket) at a fixed byte rate, reading what a twentieth of a second allows and
// then sleeping for that twentieth, as a line that holds its caller to the line's speed
// must at the least. It discards what it reads and ends when its input does.
//
//   bench_flood_reference <bytes per second>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    const long rate = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 11520;
    constexpr long kTurnsPerSecond = 20;
    const long perTurn = rate / kTurnsPerSecond > 0 ? rate / kTurnsPerSecond : 1;
    static char buffer[1 << 16];
    for (;;) {
        long left = perTurn;
        while (left > 0) {
            const long want = left < static_cast<long>(sizeof buffer) ? left : static_cast<long>(sizeof buffer);
            const ssize_t got = read(STDIN_FILENO, buffer, static_cast<size_t>(want));
            if (got <= 0) return 0;
            left -= got;
        }
        const timespec turn{0, 1'000'000'000 / kTurnsPerSecond};
        nanosleep(&turn, nullptr);
    }
}
