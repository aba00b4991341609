#include "platform/dos/record_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/open_file.h"
#include "platform/runtime/halt.h"

namespace {

constexpr std::size_t kTrailer = 8;
constexpr std::size_t kLongestJournal = 65536;

std::string JournalName(const std::string& name) {
    const std::size_t separator = name.find_last_of("\\/:");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = name.rfind('.');
    const std::size_t end = dot == std::string::npos || dot < start ? name.size() : dot;
    return name.substr(0, end) + ".NEW";
}

std::string JournalPath(const RecordFile& file) { return ResolveDosPath(JournalName(file.name)); }

void PutWord(std::vector<unsigned char>& bytes, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(word >> shift));
}

std::uint32_t WordAt(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) word = (word << 8) | bytes[at + static_cast<std::size_t>(i)];
    return word;
}

std::uint32_t Crc(const unsigned char* bytes, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(size)));
}

bool WriteAllAt(int fd, const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// A journal or a new file is read back only for its bytes and its length, which
// fdatasync puts on the disk; its times and other attributes may be lost in a crash.
bool Synced(int fd) { return fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Called only when a name was made in the directory: a name removed needs no sync (see
// RecordRewrite), and one rewritten in place none either.
void SyncDirectoryOf(const std::string& path) {
    const int dir = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir);
    close(dir);
}

// The journal's record when the journal is whole; false for a torn or a foreign file.
bool ReadJournal(const std::string& path, std::vector<unsigned char>& record) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Past the page cache, as the file itself is read: another host's cache may still
    // hold the pages of an earlier journal under this name, whose record is older than
    // the file's.
    std::vector<unsigned char> bytes(kLongestJournal + 1);
    std::size_t got = 0;
    if (!ReadUncached(fd, bytes.data(), bytes.size(), got)) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got < kTrailer || got > kLongestJournal) return false;
    const std::size_t size = got - kTrailer;
    if (WordAt(bytes, size) != size || WordAt(bytes, size + 4) != Crc(bytes.data(), size)) return false;
    record.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    return true;
}

// A journal that cannot be made because the directory is closed to this user leaves the
// write in place, as it always was there; any other failure is the write's failure.
bool NoJournalAllowed(int error) { return error == EACCES || error == EPERM || error == EROFS; }

[[noreturn]] void JournalFailed(int fd, const std::string& path) {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    RunError(kDiskWriteError);
}

// A temporary name beside the file, made by this process alone (O_EXCL).
int CreateBeside(const std::string& path, std::string& temporary) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = ParentOf(path);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0;; ++attempt) {
        temporary = dir + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        int fd;
        do {
            fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST || attempt >= 100) return fd;
    }
}

}  // namespace

bool RecordCreateWhole(std::string_view dosName, const void* record, std::size_t size) {
    const std::string path = ResolveDosPath(dosName);
    if (path.empty()) RunError(kFileNotFound);
    std::string temporary;
    const int fd = CreateBeside(path, temporary);
    if (fd < 0) {
        if (!NoJournalAllowed(errno)) RunError(CreateErrorNumber(errno));
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(record);
    const bool written = WriteAllAt(fd, bytes, size) && Synced(fd);
    if (close(fd) != 0 && errno == EIO) JournalFailed(-1, temporary);
    if (!written) JournalFailed(-1, temporary);
    // A link, unlike a rename, never replaces a file that another program made meanwhile.
    const int linked = link(temporary.c_str(), path.c_str());
    const int error = errno;
    unlink(temporary.c_str());
    if (linked == 0) {
        SyncDirectoryOf(path);
        return true;
    }
    if (error == EEXIST) return true;
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK) return false;
    RunError(CreateErrorNumber(error));
}

void TakeUpJournal(RecordFile& file, bool exclusive) {
    file.unfinished.clear();
    const std::string path = JournalPath(file);
    if (path.empty()) return;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    std::vector<unsigned char> record;
    const bool whole = ReadJournal(path, record);
    if (!exclusive) {
        if (whole) file.unfinished = std::move(record);
        return;
    }
    if (whole) {
        RecordWrite(file, record.data(), record.size());
        RecordFlush(file);
    }
    // Not synced, as in RecordRewrite: should it come back, it is finished again.
    unlink(path.c_str());
}

void RecordRewrite(RecordFile& file, const void* record, std::size_t size) {
    if (file.fd < 0) RunError(kFileNotOpen);
    if (file.access == RecordAccess::Read) RunError(kAccessDenied);
    const auto* bytes = static_cast<const unsigned char*>(record);
    const std::string path = JournalPath(file);

    int fd = -1;
    if (!path.empty()) {
        do {
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && !NoJournalAllowed(errno)) RunError(kDiskWriteError);
    }
    if (fd >= 0) {
        std::vector<unsigned char> journal(bytes, bytes + size);
        PutWord(journal, static_cast<std::uint32_t>(size));
        PutWord(journal, Crc(bytes, size));
        if (!WriteAllAt(fd, journal.data(), journal.size()) || !Synced(fd)) JournalFailed(fd, path);
        if (close(fd) != 0 && errno == EIO) JournalFailed(-1, path);
        // The journal's name must be on the disk before the file is touched: a crash in
        // the middle of the rewrite would otherwise leave a torn file and no journal.
        SyncDirectoryOf(path);
    }
    // From here a failure leaves the whole journal for the next program to finish.
    RecordWrite(file, record, size);
    RecordFlush(file);
    // Not synced: a journal that a crash brings back holds the very record the file now
    // has, and finishing it writes the same bytes again. The next journal's directory
    // sync puts the removal on the disk before that journal's file is touched.
    if (fd >= 0) unlink(path.c_str());
}
