#pragma once
// Opening a resolved path for reading, the directory it lies in and the error numbers
// of creating one, shared by the file modules of the platform.
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

// Every file either program opens goes through OpenRegular: the descriptor of path
// opened with flags (and mode for a file it creates), or -1 with errno. The open itself
// never waits (O_NONBLOCK, cleared again once it is open): a FIFO without a reader or a
// writer, a terminal or a device cannot hold it, so no lock is held across a wait nor a
// signal kept from ending the program. Only a regular file is kept: a FIFO, a device
// (/dev/zero) or a directory gives -1 with errno EINVAL, so that no read blocks for a
// writer or runs on without end and no write vanishes into a device. An interrupted open
// is retried.
// opened, when given, learns which file was opened and the descriptor's status flags.
struct OpenedFile {
    dev_t device = 0;
    ino_t inode = 0;
    int statusFlags = 0;
};
int OpenRegular(const std::string& path, int flags, unsigned mode = 0666, OpenedFile* opened = nullptr);
// True for the errno of an OpenRegular that found something other than a regular file.
bool NotRegularError(int error);

// A new regular file at path, made by this call alone (O_EXCL), for writing; -1 with
// errno (EEXIST when anything stands under the name).
int CreateNew(const std::string& path);

// OpenRegular for reading.
int OpenForReading(const std::string& path);

// stat of what ResolveDosPath(dosName) gives, followed through a link: one call where
// an entry stands under the name as it is spelled.
bool StatDosPath(std::string_view dosName, struct stat& info);

// The directory part of a resolved path: "." for a bare name, "/" for one in the root.
std::string ParentOf(const std::string& path);

// The run-time error number for a file that cannot be created, written or renamed into
// place, from errno: a missing directory is 3, a full disk, a quota or a size limit 101,
// anything else 5.
int CreateErrorNumber(int error);

// A new file beside path, under a name made by this process alone (O_EXCL), shared as
// ShareWithDirectoryGroup says; -1 with errno set when none can be made.
int CreateBeside(const std::string& path, std::string& temporary);

// A file the programs create in a directory with the set-group-ID bit belongs to the
// directory's group (the kernel sees to that); this gives that group the owner's read and
// write as well, whatever the umask took away (a BBS that runs its doors with umask 077
// would leave it to its owner alone). Elsewhere the file keeps the mode the umask left.
// directoryMode, when not 0, is the directory's mode as just found, which it needs not
// look up again.
void ShareWithDirectoryGroup(int fd, const std::string& path, unsigned directoryMode = 0);

// A read past this host's page cache, through O_DIRECT set on the descriptor for its
// length (a second descriptor would lose the lock when closed): network file systems may
// keep pages that another host has since rewritten even when asked to drop them. False
// where the file system reads no other way (tmpfs): the caller reads as usual. flags are
// the descriptor's status flags, put back after the read.
bool ReadUncached(int fd, int flags, unsigned char* out, std::size_t size, std::size_t& done);
