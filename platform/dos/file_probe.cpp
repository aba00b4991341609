/*
 * Resolves a DOS name to a path, takes size, mode and ownership from one stat, then learns access
 * by really opening the file and closing it again. The answers are a snapshot: a later open can
 * still fail.
 */
#include "platform/dos/file_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"

namespace {

bool Opens(const std::string& path, int flags) {
    const int fd = OpenRegular(path, flags);
    if (fd < 0) return false;
    // Closing any descriptor of a file drops the POSIX record locks this process holds on it, so
    // probe before locking.
    close(fd);
    return true;
}

std::string UserName(uid_t uid) {
    // The entry's strings live in this buffer, so the name is copied out on return; an entry too
    // big for it yields the number.
    std::string buffer(16384, '\0');
    struct passwd entry {}, *found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::string buffer(16384, '\0');
    struct group entry {}, *found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

}  // namespace

std::string RunningUserName() { return UserName(geteuid()); }

FileProbe ProbeFile(std::string_view dosName) {
    FileProbe probe;
    const std::string path = ResolveDosPath(dosName);
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return probe;
    probe.found = true;
    probe.size = static_cast<std::size_t>(info.st_size);
    // Drops the file type bits: 0100644 becomes 0644.
    probe.mode = info.st_mode & 07777;
    probe.ours = info.st_uid == geteuid();
    probe.owner = UserName(info.st_uid);
    probe.group = GroupName(info.st_gid);
    const int fd = OpenForReading(path);
    if (fd >= 0) {
        probe.readable = true;
        close(fd);
    }
    // A file without any write bit is read-only as the DOS attribute makes it, even to
    // root, as the record files treat it.
    const bool markedReadOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    // Mode 0444 stops at the mark without an open; 0464 goes on to it.
    probe.writable = !markedReadOnly && Opens(path, O_RDWR);
    return probe;
}
