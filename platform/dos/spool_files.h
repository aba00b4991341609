#pragma once
// Whole files handed between the door and the programs beside it (a tosser's packets, a
// message base of another program), where a failure is reported, not a run-time error:
// what cannot be read or written is said in `why` and the caller decides. Every name is
// resolved as DOS names are (platform/dos/files.h).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The whole of a regular file, at most maxBytes of it (`cut` when it is longer). A FIFO,
// a device or a directory is refused at once, never waited on.
bool ReadWholeFile(std::string_view dosName, std::size_t maxBytes, std::string& bytes,
                   bool& cut, std::string& why);

// Puts bytes into the directory under `name`, whole: they go to a hidden temporary file
// there first, are pushed to the disk and are then renamed into place, so that a program
// watching the directory never sees the file half written. An existing file of that name
// is not replaced: false.
bool PublishFile(std::string_view dosDir, std::string_view name, std::string_view bytes,
                 std::string& why);

// The names of the regular files in a directory that end in `suffix` (any case), sorted.
bool ListFiles(std::string_view dosDir, std::string_view suffix, std::vector<std::string>& names,
               std::string& why);

// Removes a file; one that is gone already counts as removed.
bool RemoveFile(std::string_view dosName, std::string& why);

// Makes the directory when it is missing.
bool EnsureDirectory(std::string_view dosDir, std::string& why);

// A directory that exists and that this program may create files in.
bool DirectoryWritable(std::string_view dosDir, std::string& why);

// Writes bytes at an offset of a regular file (made when missing) and pushes them to the
// disk.
bool WriteFileAt(std::string_view dosName, std::size_t offset, std::string_view bytes,
                 std::string& why);

// A write lock on the first byte of a file, as JAM message bases are locked by every
// program that changes them. Waits at most patienceMs for a program that holds it.
struct FirstByteLock {
    int fd = -1;
};
bool LockFirstByte(std::string_view dosName, int patienceMs, FirstByteLock& lock,
                   std::string& why);
void UnlockFirstByte(FirstByteLock& lock);

// Replaces a file with bytes, whole (a temporary file beside it, pushed to the disk, then
// renamed over it), or makes it.
bool ReplaceFileWhole(std::string_view dosName, std::string_view bytes, std::string& why);

// Renames a file within its directory file system; an existing target is replaced.
bool RenameFile(std::string_view dosFrom, std::string_view dosTo, std::string& why);

// Makes an empty file that must not exist yet (a busy flag of a Binkley-style outbound):
// false when it exists or cannot be made.
bool CreateFlagFile(std::string_view dosName, std::string& why);
