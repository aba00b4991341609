#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"
#include "platform/dos/record_journal.h"
#include "platform/runtime/halt.h"

namespace {

constexpr int kTooManyOpenFiles = 4;

void RequireOpen(const RecordFile& file) {
    if (file.fd < 0) RunError(kFileNotOpen);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The DOS error an open would have given for this errno.
int OpenError(int error, const std::string& path) {
    switch (error) {
        case ENOENT:
            // ENOENT covers both a missing file and a missing directory, so the parent is looked
            // up: with DATA present, DATA/A.DAT gives file not found, and without it path not
            // found.
            return DirectoryExists(ParentOf(path)) ? kFileNotFound : kPathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kPathNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        default:
            return kAccessDenied;
    }
}

// A file without any write permission bit is read-only as the DOS attribute makes it:
// refused for writing even where the user (root) could write it anyway.
bool MarkedReadOnly(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int OpenFlags(RecordAccess access) {
    switch (access) {
        case RecordAccess::Read: return O_RDONLY;
        case RecordAccess::ReadWrite: return O_RDWR;
        case RecordAccess::ReadWriteCreate: return O_RDWR | O_CREAT;
    }
    return O_RDONLY;
}

// False where the name stands for a FIFO, a device or a directory (when tolerated),
// which no record file is; every other failure is a run-time error.
bool OpenRecordFile(RecordFile& file, std::string_view dosName, RecordAccess access, int extraFlags,
                    bool tolerateIrregular = false) {
    RecordClose(file);
    const std::string path = ResolveDosPath(dosName);
    if (path.empty()) RunError(kFileNotFound);
    if (access != RecordAccess::Read && MarkedReadOnly(path)) RunError(kAccessDenied);
    struct stat before {};
    const bool created = access == RecordAccess::ReadWriteCreate && lstat(path.c_str(), &before) != 0;
    OpenedFile opened;
    const int fd = OpenRegular(path, OpenFlags(access) | extraFlags, 0666, &opened);
    if (fd < 0 && NotRegularError(errno)) {
        if (tolerateIrregular) return false;
        RunError(kAccessDenied, std::string(dosName) + " is no regular file");
    }
    if (fd < 0) RunError(OpenError(errno, path));
    if (created) ShareWithDirectoryGroup(fd, path);
    file.fd = fd;
    file.name = dosName;
    file.access = access;
    file.unfinished.clear();
    file.identified = true;
    file.device = opened.device;
    file.inode = opened.inode;
    file.statusFlags = opened.statusFlags;
    return true;
}

}  // namespace

void RecordOpen(RecordFile& file, std::string_view dosName) {
    OpenRecordFile(file, dosName, RecordAccess::ReadWrite, 0);
}

bool RecordOpenIfRegular(RecordFile& file, std::string_view dosName) {
    return OpenRecordFile(file, dosName, RecordAccess::ReadWrite, 0, true);
}

void RecordOpenForReading(RecordFile& file, std::string_view dosName) {
    OpenRecordFile(file, dosName, RecordAccess::Read, 0);
}

void RecordCreate(RecordFile& file, std::string_view dosName) {
    OpenRecordFile(file, dosName, RecordAccess::ReadWriteCreate, O_TRUNC);
}

// Without O_TRUNC an existing file keeps its contents; RecordCreate empties it.
void RecordOpenOrCreate(RecordFile& file, std::string_view dosName) {
    OpenRecordFile(file, dosName, RecordAccess::ReadWriteCreate, 0);
}

std::size_t RecordSize(RecordFile& file) {
    RequireOpen(file);
    struct stat info {};
    if (fstat(file.fd, &info) != 0) RunError(kDiskReadError);
    return static_cast<std::size_t>(info.st_size);
}

void RecordTruncate(RecordFile& file, std::size_t size) {
    RequireOpen(file);
    ForgetUnderLock(file);
    if (ftruncate(file.fd, static_cast<off_t>(size)) != 0) RunError(kDiskWriteError);
}

bool HeldFile(const RecordFile& file, std::uint64_t& device, std::uint64_t& inode) {
    if (!file.identified) {
        struct stat info {};
        if (fstat(file.fd, &info) != 0) return false;
        device = static_cast<std::uint64_t>(info.st_dev);
        inode = static_cast<std::uint64_t>(info.st_ino);
        return true;
    }
    device = file.device;
    inode = file.inode;
    return true;
}

void ForgetUnderLock(RecordFile& file) {
    if (file.underLock.directoryFd >= 0) close(file.underLock.directoryFd);
    file.underLock = {};
}

std::vector<unsigned char> ReadPrefix(RecordFile& file, std::size_t size) {
    RecordFile::UnderLock& seen = file.underLock;
    if (file.uncached && seen.prefixRead && (seen.prefix.size() >= size || seen.fileEnded))
        return {seen.prefix.begin(), seen.prefix.begin() + static_cast<std::ptrdiff_t>(std::min(size, seen.prefix.size()))};
    std::vector<unsigned char> bytes(size);
    std::size_t done = 0;
    if (file.uncached && ReadUncached(file.fd, file.statusFlags, bytes.data(), size, done)) {
        done = std::min(done, size);
    } else {
        done = 0;
        while (done < size) {
            const ssize_t got = pread(file.fd, bytes.data() + done, size - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) RunError(kDiskReadError);
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
    }
    bytes.resize(done);
    if (file.uncached) {
        seen.prefixRead = true;
        seen.fileEnded = done < size;
        seen.prefix = bytes;
    }
    return bytes;
}

// The record arrives whole or not at all: a short file leaves the caller's copy untouched.
void RecordRead(RecordFile& file, void* record, std::size_t size) {
    if (!RecordReadUnlessEmpty(file, record, size) && size > 0) RunError(kDiskReadError);
}

bool RecordReadUnlessEmpty(RecordFile& file, void* record, std::size_t size) {
    RequireOpen(file);
    if (file.unfinished.size() == size) {
        if (size > 0) std::memcpy(record, file.unfinished.data(), size);
        return true;
    }
    const std::vector<unsigned char> data = ReadPrefix(file, size);
    if (data.empty() && size > 0) return false;
    if (data.size() < size) RunError(kDiskReadError);
    if (size > 0) std::memcpy(record, data.data(), size);
    return true;
}

// False means the name did not resolve or the file did not open. A file shorter than size does not
// return false: RecordRead ends in RunError.
bool ReadFileBlock(std::string_view dosName, void* block, std::size_t size) {
    const std::string path = ResolveDosPath(dosName);
    if (path.empty()) return false;
    RecordFile file;
    file.fd = OpenForReading(path);
    if (file.fd < 0) return false;
    RecordRead(file, block, size);
    RecordClose(file);
    return true;
}

void RecordWrite(RecordFile& file, const void* record, std::size_t size) {
    RequireOpen(file);
    ForgetUnderLock(file);
    const auto* bytes = static_cast<const unsigned char*>(record);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(file.fd, bytes + done, size - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) RunError(kDiskWriteError);
        done += static_cast<std::size_t>(put);
    }
}

// A record file is read back only for its bytes and its length, which fdatasync puts on
// the disk; its times may be lost in a crash. A new name reaches the disk with the
// directory sync of its first journal, which stands in the same directory.
void RecordFlush(RecordFile& file) {
    RequireOpen(file);
    if (fdatasync(file.fd) != 0 && errno != EINVAL && errno != EROFS) RunError(kDiskWriteError);
}

// Closing a file that is not open does nothing, so exit paths may close unconditionally.
// A close that reports an I/O error means written data may be lost.
void RecordClose(RecordFile& file) {
    LeaveMachineQueue(file);
    if (file.fd < 0) return;
    const int fd = file.fd;
    file.fd = -1;
    file.unfinished.clear();
    file.uncached = false;
    ForgetUnderLock(file);
    file.identified = false;
    if (close(fd) != 0 && errno == EIO) RunError(kDiskWriteError);
}
