// The reference beside the door's adds: N processes that each do what an add does to
// LINERS.DAT, started at one moment: open, a blocking lock (F_SETLKW), read the wall, write
// the journal beside it, rewrite the file, remove the journal, unlock. The sequence of
// syncs is chosen:
//   lean   two fdatasync (journal, file), no directory sync
//   door   the door's: fdatasync of the journal, the directory, fdatasync of the file
//   old    three fsync (journal, directory, file)
// Prints the time from the start to the last process's end and the median and 90th
// percentile of the time each held the lock. Further directories (the same one through
// other mounts, as other machines see it) share the processes out in turn.
//
//   bench_lock_reference DIRECTORY COUNT lean|door|old [DIRECTORY ...]
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Sync(int fd, bool data) {
    if ((data ? fdatasync(fd) : fsync(fd)) != 0) std::perror("sync");
}

// One add; returns how long the lock was held, in seconds.
double Add(const std::string& dir, const std::string& sequence, int n) {
    const std::string file = dir + "/LINERS.DAT";
    const std::string journal = dir + "/LINERS.NEW";
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) std::exit(2);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, F_SETLKW, &lock) != 0) {
    }
    const double held = NowSeconds();
    char wall[65536];
    const ssize_t size = pread(fd, wall, sizeof wall, 0);
    if (size <= 0) std::exit(3);
    wall[n % size] ^= 1;
    const bool data = sequence != "old";
    const int j = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (j < 0 || pwrite(j, wall, static_cast<size_t>(size), 0) != size) std::exit(4);
    Sync(j, data);
    close(j);
    if (sequence != "lean") {
        const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Sync(d, false);
        close(d);
    }
    if (pwrite(fd, wall, static_cast<size_t>(size), 0) != size) std::exit(5);
    Sync(fd, data);
    unlink(journal.c_str());
    lock.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lock);
    const double released = NowSeconds();
    close(fd);
    return released - held;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DIRECTORY COUNT lean|door|old [DIRECTORY ...]\n", argv[0]);
        return 1;
    }
    std::vector<std::string> dirs{argv[1]};
    for (int n = 4; n < argc; ++n) dirs.emplace_back(argv[n]);
    const int count = std::atoi(argv[2]);
    const std::string sequence = argv[3];
    int go[2], holds[2];
    if (pipe(go) != 0 || pipe(holds) != 0) return 1;
    std::vector<pid_t> children;
    for (int n = 0; n < count; ++n) {
        const pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            char byte;
            (void)!read(go[0], &byte, 1);  // the end of the pipe is the start for all
            const double held = Add(dirs[static_cast<std::size_t>(n) % dirs.size()], sequence, n);
            (void)!write(holds[1], &held, sizeof held);
            _exit(0);
        }
        children.push_back(child);
    }
    close(go[0]);
    close(holds[1]);
    const double start = NowSeconds();
    close(go[1]);
    std::vector<double> held;
    double one = 0;
    while (read(holds[0], &one, sizeof one) == sizeof one) held.push_back(one);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    const double total = NowSeconds() - start;
    std::sort(held.begin(), held.end());
    const double median = held.empty() ? 0 : held[held.size() / 2];
    const double p90 = held.empty() ? 0 : held[held.size() * 9 / 10];
    std::printf("%d %.6f %.6f %.6f\n", static_cast<int>(held.size()), total, median, p90);
    return static_cast<int>(held.size()) == count ? 0 : 1;
}
