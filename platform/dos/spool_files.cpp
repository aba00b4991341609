/*
 * Moves whole files between DOS-named paths and memory, and tells the caller about a failure
 * through false and a sentence in why instead of stopping the program. The functions resolve their
 * names first and then work on the resulting path with plain system calls. New contents pass
 * through WriteNewFile under a temporary name; PublishFile and ReplaceFileWhole differ in how that
 * file gets its final name, the first refusing an existing target and the second replacing it.
 * Nothing is remembered between calls except the descriptor in a FirstByteLock, which the caller
 * keeps from LockFirstByte to UnlockFirstByte.
 */
#include "platform/dos/spool_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"

namespace {

std::string Reason(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// write() may take only part of the bytes: if it takes 4 of 10, the loop goes round again with the
// other 6. A result of 0 counts as failure, so the loop cannot spin without progress.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

bool EndsWithBlind(std::string_view name, std::string_view suffix) {
    // Without this check a name shorter than the suffix would start the comparison before its
    // first character. An empty suffix matches every name.
    if (name.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// Writes a new file whole and pushes its bytes to the disk; false with errno set, and the
// file removed, when that fails.
bool WriteNewFile(const std::string& path, int flags, std::string_view bytes) {
    // The caller's flags settle what happens to a file already there: O_EXCL makes the open fail,
    // O_TRUNC empties and reuses it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) return false;
    bool written = WriteAll(fd, bytes) && fdatasync(fd) == 0;
    // Saved here because close() and unlink() below may overwrite errno, and callers build their
    // message from the first failure.
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(path.c_str());
        errno = error;
    }
    return written;
}

// Adds a slash only where one is needed: "/out" and "/out/" both give "/out/a.pkt" for "a.pkt",
// and an empty directory leaves the name relative.
std::string Joined(const std::string& dir, std::string_view name) {
    return dir.empty() || dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

bool ReadWholeFile(std::string_view dosName, std::size_t maxBytes, std::string& bytes,
                   bool& cut, std::string& why) {
    const std::string path = ResolveDosPath(dosName);
    const int fd = OpenForReading(path);
    if (fd < 0) {
        why = Reason("cannot open", path, errno);
        return false;
    }
    bytes.clear();
    cut = false;
    char block[65536];
    while (true) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = Reason("cannot read", path, errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        // bytes never grows past maxBytes, so the subtraction cannot wrap. With a limit of 100000
        // and full blocks, the first adds 65536 bytes and the second only the remaining 34464.
        std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(got), maxBytes - bytes.size());
        bytes.append(block, take);
        if (bytes.size() == maxBytes) {
            char probe;
            cut = read(fd, &probe, 1) > 0;
            break;
        }
    }
    close(fd);
    return true;
}

bool PublishFile(std::string_view dosDir, std::string_view name, std::string_view bytes,
                 std::string& why) {
    const std::string dir = ResolveDosPath(dosDir);
    const std::string target = Joined(dir, name);
    // The leading dot keeps the unfinished file out of ListFiles, which skips such names. Being in
    // the same directory, it is also on the same file system, which link() requires.
    const std::string temporary = Joined(dir, "." + std::string(name) + ".part");
    unlink(temporary.c_str());  // a half-written one that a crash left
    // On the disk before it has its name: a tosser may take it the moment it appears.
    // link() refuses to replace a file of that name, as rename() would not.
    if (!WriteNewFile(temporary, O_EXCL, bytes) || link(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        why = Reason("cannot write", target, error);
        return false;
    }
    // After link() the file has two names; dropping the temporary one leaves the contents under
    // the target name.
    unlink(temporary.c_str());
    // The new name must survive a power loss as well as the bytes behind it.
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

bool ListFiles(std::string_view dosDir, std::string_view suffix, std::vector<std::string>& names,
               std::string& why) {
    const std::string dir = ResolveDosPath(dosDir);
    names.clear();
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        why = Reason("cannot read the directory", dir, errno);
        return false;
    }
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        // The dot test also drops the "." and ".." entries.
        if (name.empty() || name[0] == '.' || !EndsWithBlind(name, suffix)) continue;
        struct stat info {};
        // Looked up relative to the open directory, so no path has to be joined. Flag 0 follows
        // symbolic links: a link to a regular file is listed, a dangling one is not.
        if (fstatat(dirfd(listing), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
            names.emplace_back(name);
    }
    closedir(listing);
    // readdir() promises no order. This one goes by byte value, so "B.PKT" comes before "a.pkt".
    std::sort(names.begin(), names.end());
    return true;
}

bool RemoveFile(std::string_view dosName, std::string& why) {
    const std::string path = ResolveDosPath(dosName);
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    why = Reason("cannot remove", path, errno);
    return false;
}

bool EnsureDirectory(std::string_view dosDir, std::string& why) {
    const std::string dir = ResolveDosPath(dosDir);
    // Only the last level is made; a missing parent is a failure. EEXIST is also what a plain file
    // of that name gives, hence the stat() before success is reported.
    if (mkdir(dir.c_str(), 0775) == 0 || errno == EEXIST) {
        struct stat info {};
        if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
        why = dir + " is not a directory";
        return false;
    }
    why = Reason("cannot make the directory", dir, errno);
    return false;
}

bool DirectoryWritable(std::string_view dosDir, std::string& why) {
    const std::string dir = ResolveDosPath(dosDir);
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        why = Reason("cannot find", dir, errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = dir + " is not a directory";
        return false;
    }
    // Creating a file in a directory takes search permission as well as write permission.
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        why = Reason("cannot write into", dir, errno);
        return false;
    }
    return true;
}

bool WriteFileAt(std::string_view dosName, std::size_t offset, std::string_view bytes,
                 std::string& why) {
    const std::string path = ResolveDosPath(dosName);
    // No O_TRUNC: bytes outside the written range stay as they were. O_NONBLOCK keeps the open
    // from waiting on a FIFO that has no reader.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        why = Reason("cannot open", path, errno);
        return false;
    }
    struct stat info {};
    bool done = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A file of the wrong kind sets no errno of its own, so one is given for the message below.
    if (!done) errno = EINVAL;
    done = done && lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0 && WriteAll(fd, bytes) &&
           fdatasync(fd) == 0;
    int error = errno;
    close(fd);
    if (!done) why = Reason("cannot write", path, error);
    return done;
}

// Expects a lock that holds nothing, since lock.fd is overwritten on success. The lock belongs to
// the process: closing any other descriptor of the same file here, as ReadWholeFile does when it
// finishes, drops it too.
bool LockFirstByte(std::string_view dosName, int patienceMs, FirstByteLock& lock,
                   std::string& why) {
    const std::string path = ResolveDosPath(dosName);
    // Read and write: a write lock needs a descriptor open for writing.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = Reason("cannot open", path, errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        why = path + " is not a regular file";
        return false;
    }
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    // Other programs hold it for one message's write at a time: a short poll finds it free.
    constexpr int kStepMs = 20;
    // The first try comes before any wait, so a patience of 0 means one try. With 50 the tries
    // come at 0, 20, 40 and 60 ms, the last one just past the limit.
    for (int waited = 0;; waited += kStepMs) {
        if (fcntl(fd, F_SETLK, &region) == 0) {
            lock.fd = fd;
            return true;
        }
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            why = Reason("cannot lock", path, errno);
            close(fd);
            return false;
        }
        if (waited >= patienceMs) break;
        const timespec step{0, kStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    close(fd);
    why = path + " stayed locked by another program for " + std::to_string(patienceMs) + " ms";
    return false;
}

void UnlockFirstByte(FirstByteLock& lock) {
    if (lock.fd >= 0) close(lock.fd);  // closing drops the lock
    // Marks the lock as released, so a second call does not close a descriptor number that may by
    // then belong to another file.
    lock.fd = -1;
}

bool ReplaceFileWhole(std::string_view dosName, std::string_view bytes, std::string& why) {
    const std::string path = ResolveDosPath(dosName);
    const std::string temporary = path + ".part";
    // O_TRUNC reuses a temporary file left by an earlier run, and O_NOFOLLOW refuses a symbolic
    // link at that name instead of writing through it. rename() then swaps the contents in one
    // step, so a reader opens either the old file or the new one.
    if (WriteNewFile(temporary, O_TRUNC | O_NOFOLLOW, bytes) && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    const int error = errno;
    unlink(temporary.c_str());
    why = Reason("cannot write", path, error);
    return false;
}

bool RenameFile(std::string_view dosFrom, std::string_view dosTo, std::string& why) {
    const std::string from = ResolveDosPath(dosFrom);
    const std::string to = ResolveDosPath(dosTo);
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    why = Reason("cannot rename", from, errno);
    return false;
}

bool CreateFlagFile(std::string_view dosName, std::string& why) {
    const std::string path = ResolveDosPath(dosName);
    // O_EXCL makes the test and the creation a single step: of two programs asking at once, only
    // one gets true.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = Reason("cannot make", path, errno);
        return false;
    }
    close(fd);
    return true;
}
