#include "platform/dos/record_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/open_file.h"
#include "platform/runtime/halt.h"

namespace {

constexpr std::size_t kTrailer = 8;
constexpr std::size_t kIdentity = 12;  // the inode number and the count of bytes replaced
// Counts the trailer too, so the longest record that can be read back is 65536 - 8 = 65528 bytes.
constexpr std::size_t kLongestJournal = 65536;

std::string JournalName(const std::string& name) {
    const std::size_t separator = name.find_last_of("\\/:");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = name.rfind('.');
    // A dot before the last separator belongs to a directory: A.B\USERS has its dot at 1 and its
    // name at 4, so it becomes A.B\USERS.NEW, while USERS.DAT becomes USERS.NEW.
    const std::size_t end = dot == std::string::npos || dot < start ? name.size() : dot;
    return name.substr(0, end) + ".NEW";
}

std::string JournalPath(const RecordFile& file) { return ResolveDosPath(JournalName(file.name)); }

void PutWord(std::vector<unsigned char>& bytes, std::uint32_t word) {
    // The low byte goes first, so 128 is stored as 80 00 00 00 in hex; WordAt reads it back from
    // the high end.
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

// written, when given, learns how many bytes went in, also when the write failed.
bool WriteAllAt(int fd, const unsigned char* bytes, std::size_t size, std::size_t* written = nullptr) {
    std::size_t done = 0;
    if (written) *written = 0;
    while (done < size) {
        const ssize_t put = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = EIO;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
        if (written) *written = done;
    }
    return true;
}

// A journal or a new file is read back only for its bytes and its length, which
// fdatasync puts on the disk; its times and other attributes may be lost in a crash.
bool Synced(int fd) { return fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Called only when a name was made in the directory: a name removed needs no sync (see
// RecordRewrite), and one rewritten in place none either. directory, when open already,
// is the directory's descriptor.
void SyncDirectoryOf(const std::string& path, int directory = -1) {
    if (directory >= 0) {
        fsync(directory);
        return;
    }
    const int dir = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir);
    close(dir);
}

struct Journal {
    std::vector<unsigned char> record;  // the new record
    // What it replaces: the file's first bytes before the rewrite (as many as the record
    // is long, fewer for a shorter file) and the file's inode number. A journal of an
    // earlier release has neither (identified false).
    std::vector<unsigned char> replaced;
    std::uint64_t inode = 0;
    bool identified = false;
};

// The journal when it is whole; false for a torn or a foreign file. Its bytes: the new
// record, the bytes it replaces, the inode number (eight bytes), the number of bytes it
// replaces, the record's length and a CRC-32 of everything before it, each word least
// significant byte first. An earlier release wrote the record, its length and its CRC-32
// alone; the two lengths tell the forms apart.
bool ReadJournal(const std::string& path, Journal& journal) {
    OpenedFile opened;
    const int fd = OpenRegular(path, O_RDONLY | O_NOFOLLOW, 0666, &opened);
    if (fd < 0) return false;
    // Past the page cache, as the file itself is read: another host's cache may still
    // hold the pages of an earlier journal under this name, whose record is older than
    // the file's.
    std::vector<unsigned char> bytes(kLongestJournal + 1);
    std::size_t got = 0;
    if (!ReadUncached(fd, opened.statusFlags, bytes.data(), bytes.size(), got)) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got < kTrailer || got > kLongestJournal) return false;
    const std::size_t size = WordAt(bytes, got - kTrailer);
    const auto take = [&](std::vector<unsigned char>& to, std::size_t from, std::size_t count) {
        to.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
    };
    if (size == got - kTrailer) {
        if (WordAt(bytes, size + 4) != Crc(bytes.data(), size)) return false;
        take(journal.record, 0, size);
        return true;
    }
    if (got < kTrailer + kIdentity || WordAt(bytes, got - 4) != Crc(bytes.data(), got - 4)) return false;
    const std::size_t replaced = WordAt(bytes, got - kTrailer - 4);
    if (size + replaced + kTrailer + kIdentity != got) return false;
    take(journal.record, 0, size);
    take(journal.replaced, size, replaced);
    journal.inode = 0;
    for (int i = 7; i >= 0; --i)
        journal.inode = (journal.inode << 8) | bytes[size + replaced + static_cast<std::size_t>(i)];
    journal.identified = true;
    return true;
}

std::vector<unsigned char> JournalBytes(const unsigned char* record, std::size_t size,
                                        const std::vector<unsigned char>& replaced, std::uint64_t inode) {
    std::vector<unsigned char> bytes(record, record + size);
    bytes.insert(bytes.end(), replaced.begin(), replaced.end());
    PutWord(bytes, static_cast<std::uint32_t>(inode));
    PutWord(bytes, static_cast<std::uint32_t>(inode >> 32));
    PutWord(bytes, static_cast<std::uint32_t>(replaced.size()));
    PutWord(bytes, static_cast<std::uint32_t>(size));
    PutWord(bytes, Crc(bytes.data(), bytes.size()));
    return bytes;
}

std::uint64_t InodeOf(const RecordFile& file) {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    if (!HeldFile(file, device, inode)) RunError(kDiskReadError);
    return inode;
}

// The journal was written for this very file, and what the file holds is what a rewrite
// that stopped part way leaves: each byte the old one or the new one. A file that the
// sysop put in its place (a backup restored, another file renamed over it) or changed
// since fails, and so does a journal that does not say what it replaces.
bool JournalFits(RecordFile& file, const Journal& journal) {
    if (!journal.identified || InodeOf(file) != journal.inode) return false;
    const std::vector<unsigned char> now = ReadPrefix(file, journal.record.size());
    for (std::size_t i = 0; i < journal.record.size(); ++i) {
        const bool wasThere = i < journal.replaced.size();
        if (i >= now.size()) {
            if (wasThere) return false;
            continue;
        }
        if (now[i] != journal.record[i] && !(wasThere && now[i] == journal.replaced[i])) return false;
    }
    return true;
}

// A journal that does not fit its file is kept for the sysop under the extension REJ,
// where no program takes it up, and the program says so.
void SetAside(const RecordFile& file, const std::string& path) {
    const std::string journal = JournalName(file.name);
    const std::string aside = journal.substr(0, journal.size() - 3) + "REJ";
    const std::string asidePath = ResolveDosPath(aside);
    if (asidePath.empty() || rename(path.c_str(), asidePath.c_str()) != 0) {
        unlink(path.c_str());
        NoteOnStderr(journal + " was written for another " + file.name + " than the one there now: removed");
        return;
    }
    NoteOnStderr(journal + " was written for another " + file.name + " than the one there now: set aside as " +
                 aside);
}

// A journal that cannot be made because the directory is closed to this user leaves the
// write in place, as it always was there; any other failure is the write's failure.
bool NoJournalAllowed(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Removes the incomplete file before ending, so no later program meets it. Callers pass -1 once
// the descriptor is closed.
[[noreturn]] void JournalFailed(int fd, const std::string& path) {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    RunError(kDiskWriteError);
}

}  // namespace

// True means a file stands under the name, made here or by another program meanwhile. False means
// none was made, because the directory refuses new files or a hard link could not be used.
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
    // The contents are synced before the link, so the final name never shows a partly written
    // record.
    const bool written = WriteAllAt(fd, bytes, size) && Synced(fd);
    if (close(fd) != 0 && errno == EIO) JournalFailed(-1, temporary);
    if (!written) JournalFailed(-1, temporary);
    // A link, unlike a rename, never replaces a file that another program made meanwhile.
    const int linked = link(temporary.c_str(), path.c_str());
    // Saved before the unlink, which may change errno.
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
    // Looked up once for the whole change: journals are made and removed only under the
    // exclusive lock, so what stands under the name now still stands there at the rewrite.
    // Listed under the lock, not before the wait: through a GlusterFS mount a door that
    // only looked at the journal's name here read the store as it was before another
    // mount's last change, past the cache as it reads; the listing brings the mount's view
    // of the directory's files up to date.
    const DosPathLookup lookup = LookUpSeldomName(JournalName(file.name));
    const std::string& path = lookup.path;
    ForgetUnderLock(file);
    RecordFile::UnderLock& seen = file.underLock;
    seen.journalPath = path;
    seen.journalResolved = !path.empty();
    seen.journalAbsent = !lookup.found;
    seen.directoryMode = lookup.directoryMode;
    // Kept for the directory sync of the rewrite's journal.
    seen.directoryFd = lookup.directoryFd;
    if (path.empty() || !lookup.found) return;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        seen.journalAbsent = true;
        return;
    }
    // Whatever is done with it below changes what stands under the name.
    if (exclusive) seen.journalResolved = false;
    // No rewrite makes anything but a regular file under the journal's name: whatever
    // else stands there (a FIFO, a device, a link) is no journal and would only hold up
    // the next rewrite.
    if (!S_ISREG(info.st_mode)) {
        if (exclusive && !S_ISDIR(info.st_mode)) unlink(path.c_str());
        return;
    }
    Journal journal;
    const bool whole = ReadJournal(path, journal);
    const bool fits = whole && JournalFits(file, journal);
    if (!exclusive) {
        if (fits) file.unfinished = std::move(journal.record);
        return;
    }
    if (whole && !fits) {
        SetAside(file, path);
        return;
    }
    if (fits) {
        RecordWrite(file, journal.record.data(), journal.record.size());
        RecordFlush(file);
    }
    // Not synced, as in RecordRewrite: should it come back, it is finished again.
    unlink(path.c_str());
}

namespace {

// The journal, made new: whatever stands under its name that is no regular file (a
// FIFO, a device, a link) is removed first; a directory there refuses the rewrite.
int CreateJournal(const RecordFile& file, const std::string& path, bool absent) {
    if (absent) {
        const int fd = CreateNew(path);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    int fd = OpenRegular(path, kFlags);
    if (fd < 0 && (NotRegularError(errno) || errno == ELOOP)) {
        unlink(path.c_str());
        fd = OpenRegular(path, kFlags);
        if (fd < 0 && (NotRegularError(errno) || errno == ELOOP))
            RunError(kAccessDenied, JournalName(file.name) + " is no regular file");
    }
    return fd;
}

// What could not be done to which file, and the system's reason.
std::string Failure(std::string_view what, std::string_view name, int error) {
    return std::string(what) + " " + std::string(name) + ": " + std::strerror(error);
}

// The old bytes back where the first written bytes of a record went, the file cut to its
// old length: for a file that took part of a record and has no journal to finish it.
bool PutBack(const RecordFile& file, const std::vector<unsigned char>& before, std::size_t written,
             std::size_t sizeBefore) {
    if (!WriteAllAt(file.fd, before.data(), std::min(written, before.size()))) return false;
    struct stat info {};
    if (fstat(file.fd, &info) != 0) return false;
    if (static_cast<std::size_t>(info.st_size) > sizeBefore && ftruncate(file.fd, static_cast<off_t>(sizeBefore)) != 0)
        return false;
    return Synced(file.fd);
}

}  // namespace

RewriteOutcome RecordTryRewrite(RecordFile& file, const void* record, std::size_t size, std::string& why) {
    if (file.fd < 0) RunError(kFileNotOpen);
    if (file.access == RecordAccess::Read) RunError(kAccessDenied);
    why.clear();
    const auto* bytes = static_cast<const unsigned char*>(record);
    // Under the lock, the journal's name as the lock's take-up found it and the file as
    // the change read it.
    const bool resolved = file.uncached && file.underLock.journalResolved;
    const std::string path = resolved ? file.underLock.journalPath : JournalPath(file);
    const bool absent = resolved && file.underLock.journalAbsent;
    const unsigned directoryMode = resolved ? file.underLock.directoryMode : 0;
    const std::string journalName = JournalName(file.name);
    const std::vector<unsigned char> before = ReadPrefix(file, size);
    // The rewrite changes the file and the journal's name: nothing learnt before holds after it.
    const int directory = file.uncached ? file.underLock.directoryFd : -1;
    if (directory >= 0) file.underLock.directoryFd = -1;
    ForgetUnderLock(file);
    struct DirectoryClose {
        int fd;
        ~DirectoryClose() {
            if (fd >= 0) close(fd);
        }
    } directoryClose{directory};

    int fd = -1;
    if (!path.empty()) {
        fd = CreateJournal(file, path, absent);
        if (fd < 0 && !NoJournalAllowed(errno)) {
            why = Failure("cannot create", journalName, errno);
            return RewriteOutcome::NotWritten;
        }
        if (fd >= 0) ShareWithDirectoryGroup(fd, path, directoryMode);
    }
    if (fd >= 0) {
        const std::vector<unsigned char> journal = JournalBytes(bytes, size, before, InodeOf(file));
        if (!WriteAllAt(fd, journal.data(), journal.size())) why = Failure("cannot write", journalName, errno);
        else if (!Synced(fd)) why = Failure("cannot push to the disk", journalName, errno);
        if (close(fd) != 0 && errno == EIO && why.empty()) why = Failure("cannot write", journalName, EIO);
        if (!why.empty()) {
            unlink(path.c_str());
            return RewriteOutcome::NotWritten;
        }
        // The journal's name must be on the disk before the file is touched: a crash in
        // the middle of the rewrite would otherwise leave a torn file and no journal.
        SyncDirectoryOf(path, directory);
    }
    // Read to its end, a file shorter than the record is as long as what was read; a longer
    // one the write cannot lengthen.
    const std::size_t sizeBefore = before.size() < size ? before.size() : static_cast<std::size_t>(-1);
    std::size_t written = 0;
    if (!WriteAllAt(file.fd, bytes, size, &written)) why = Failure("cannot write", file.name, errno);
    else if (!Synced(file.fd)) why = Failure("cannot push to the disk", file.name, errno);
    if (!why.empty()) {
        // With a whole journal the new record stands: whoever locks the file next reads it
        // from the journal and finishes the file.
        if (fd >= 0) return RewriteOutcome::LeftToFinish;
        if (!PutBack(file, before, written, sizeBefore)) why += "; it may hold parts of the old record and of the new";
        return RewriteOutcome::NotWritten;
    }
    // Not synced: a journal that a crash brings back holds the very record the file now
    // has, and finishing it writes the same bytes again. The next journal's directory
    // sync puts the removal on the disk before that journal's file is touched.
    if (fd >= 0) unlink(path.c_str());
    return RewriteOutcome::Done;
}

void RecordRewrite(RecordFile& file, const void* record, std::size_t size) {
    std::string why;
    if (RecordTryRewrite(file, record, size, why) != RewriteOutcome::Done) RunError(kDiskWriteError);
}
