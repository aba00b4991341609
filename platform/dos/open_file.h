#pragma once
// Opening a resolved path for reading, the directory it lies in and the error numbers
// of creating one, shared by the file modules of the platform.
#include <cstddef>
#include <string>

// The descriptor, or -1 when the file cannot be opened (an interrupted open is retried).
// Only a regular file opens: a FIFO, a device (/dev/zero) or a directory gives -1 with
// errno EINVAL, at once, so that no read blocks for a writer or runs on without end.
int OpenForReading(const std::string& path);

// The directory part of a resolved path: "." for a bare name, "/" for one in the root.
std::string ParentOf(const std::string& path);

// The run-time error number for a file that cannot be created, written or renamed into
// place, from errno: a missing directory is 3, a full disk, a quota or a size limit 101,
// anything else 5.
int CreateErrorNumber(int error);

// A read past this host's page cache, through O_DIRECT set on the descriptor for its
// length (a second descriptor would lose the lock when closed): network file systems may
// keep pages that another host has since rewritten even when asked to drop them. False
// where the file system reads no other way (tmpfs): the caller reads as usual.
bool ReadUncached(int fd, unsigned char* out, std::size_t size, std::size_t& done);
