#include "platform/dos/text_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"
#include "platform/runtime/halt.h"

namespace {

// The file a write really replaces: the target of a link, so the link stays a link.
std::string FollowLink(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    if (realpath(path.c_str(), target) == nullptr) return path;
    return target;
}

[[noreturn]] void Fail(int fd, const std::string& temporary, int code) {
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    RunError(code);
}

bool WriteAll(int fd, std::string_view contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t put = write(fd, contents.data() + done, contents.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// A file that several directories share by hard link would split if another were renamed
// over it: it is rewritten where it is, and pushed to the disk. The room it needs is
// taken when the draft is made, so that the rewrite itself finds no full disk.
int ReserveInPlace(const std::string& path, std::size_t size) {
    const int fd = OpenRegular(path, O_WRONLY);
    if (fd < 0) RunError(NotRegularError(errno) ? kAccessDenied : CreateErrorNumber(errno));
    // The file's length stays as it is until the rewrite (FALLOC_FL_KEEP_SIZE); a file
    // system that reserves nothing in advance is written as before.
    if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
        const int error = errno;
        close(fd);
        RunError(CreateErrorNumber(error));
    }
    return fd;
}

void RewriteInPlace(int fd, std::string_view contents) {
    const bool written = WriteAll(fd, contents) && ftruncate(fd, static_cast<off_t>(contents.size())) == 0 &&
                         (fsync(fd) == 0 || errno == EINVAL || errno == EROFS);
    const bool closed = close(fd) == 0 || errno != EIO;
    if (!written || !closed) RunError(kDiskWriteError);
}

}  // namespace

void TextDraftWrite(TextDraft& draft, std::string_view dosName, std::string_view contents) {
    TextDraftDiscard(draft);
    const std::string resolved = ResolveDosPath(dosName);
    if (resolved.empty()) RunError(kFileNotFound);
    const std::string path = FollowLink(resolved);

    struct stat old {};
    const bool exists = stat(path.c_str(), &old) == 0;
    if (exists) {
        // The DOS read-only attribute: no write bit at all refuses the rewrite, even for
        // root, as every other file of both programs does.
        if (!S_ISREG(old.st_mode)) RunError(kAccessDenied);
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) RunError(kAccessDenied);
    }

    draft.path = path;
    if (exists && old.st_nlink > 1) {
        draft.inPlaceFd = ReserveInPlace(path, contents.size());
        draft.contents = contents;
        return;
    }

    std::string temporary;
    const int fd = CreateBeside(path, temporary);
    if (fd < 0) RunError(CreateErrorNumber(errno));
    if (exists) {
        // Only root may give a file to its old owner; for anyone else a failure just
        // leaves the file with whoever saved it, which is what a rewrite would do too.
        [[maybe_unused]] const bool ownerKept = fchown(fd, old.st_uid, old.st_gid) == 0;
        if (fchmod(fd, old.st_mode & 07777) != 0) Fail(fd, temporary, kAccessDenied);
    }
    if (!WriteAll(fd, contents)) Fail(fd, temporary, kDiskWriteError);
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) Fail(fd, temporary, kDiskWriteError);
    const int closed = close(fd);
    if (closed != 0 && errno == EIO) Fail(-1, temporary, kDiskWriteError);
    draft.temporary = temporary;
}

void TextDraftCommit(TextDraft& draft) {
    if (draft.inPlaceFd >= 0) {
        const int fd = draft.inPlaceFd;
        draft.inPlaceFd = -1;
        RewriteInPlace(fd, draft.contents);
        draft = TextDraft{};
        return;
    }
    if (draft.temporary.empty()) return;
    const std::string temporary = draft.temporary;
    const std::string path = draft.path;
    draft = TextDraft{};
    if (rename(temporary.c_str(), path.c_str()) != 0) Fail(-1, temporary, CreateErrorNumber(errno));

    // The rename itself reaches the disk with the directory.
    const int dirFd = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

void TextDraftDiscard(TextDraft& draft) {
    if (!draft.temporary.empty()) unlink(draft.temporary.c_str());
    if (draft.inPlaceFd >= 0) close(draft.inPlaceFd);
    draft = TextDraft{};
}

bool TextDraftPending(const TextDraft& draft) { return !draft.temporary.empty() || draft.inPlaceFd >= 0; }

void TextWriteWhole(std::string_view dosName, std::string_view contents) {
    TextDraft draft;
    TextDraftWrite(draft, dosName, contents);
    TextDraftCommit(draft);
}
