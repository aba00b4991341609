#pragma once
// DOS file names on Linux, text files and record files.
//
// Names: "\" separates like "/", a leading drive ("C:") is dropped, and every component
// is matched without regard to ASCII case: an exact match first, else the first
// case-blind match in byte order. A name that matches nothing keeps its spelling, so a
// file the program creates gets the name as the program spells it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

std::string ResolveDosPath(std::string_view dosName);
// ResolveDosPath, and what the search learnt on the way: whether the name found an entry
// (false: it kept its spelling, as nothing matched), and the mode of the directory it
// stands in where that was listed for it (0 otherwise).
struct DosPathLookup {
    std::string path;
    bool found = false;
    unsigned directoryMode = 0;
    int directoryFd = -1;  // LookUpSeldomName: the directory it listed, left open for the caller
};
DosPathLookup LookUpDosPath(std::string_view dosName);
// LookUpDosPath of a name that is seldom there (a journal): its directory is listed at once,
// without a look at the exact spelling first (the listing finds that too and prefers it),
// and is left open in directoryFd, which the caller closes.
DosPathLookup LookUpSeldomName(std::string_view dosName);
// The resolved path from the root, as a message to the sysop names a file.
std::string FullDosPath(std::string_view dosName);

// A directory search finds the file; it need not be openable.
bool FileFound(std::string_view dosName);
// As FileFound, but the last component matches only as it is spelled: the directories
// above it are still found without regard to case.
bool FileFoundAsSpelled(std::string_view dosName);

// Text files, read through a buffer. A line ends at CR, CR LF or a lone LF; a Ctrl-Z ends
// the file; at most 255 characters of a line are kept and the rest is skipped.
struct TextFile {
    int fd = -1;
    bool atEnd = true;
    // A display file is read byte by byte: a large buffer keeps it to a few reads.
    unsigned char buffer[32768];
    std::size_t bufferFill = 0;
    std::size_t bufferPos = 0;
};

// Opens for reading; false (nothing reported) when the file cannot be opened or is no
// regular file (a FIFO, a device, a directory).
bool TextOpen(TextFile& file, std::string_view dosName);
// The next line; false at the end of the file (then line is empty).
bool TextReadLine(TextFile& file, std::string& line);
// The next byte as it stands (no line-end handling); false at the end or at a Ctrl-Z.
bool TextReadByte(TextFile& file, std::uint8_t& byte);
// The next bytes as they stand, as many as the buffer holds up to a Ctrl-Z, taken at once
// (valid until the next read or the close); false at the end or at a Ctrl-Z. Mixes with
// TextReadByte.
bool TextReadBlock(TextFile& file, std::string_view& block);
bool TextAtEnd(TextFile& file);
void TextClose(TextFile& file);

// Record files: one fixed record at offset 0. Every failure is a run-time error: a
// missing file 2, a missing directory 3, a read-only file opened for writing or a name
// that stands for no regular file (a FIFO, a device, a directory) 5, a file shorter than
// the record 100, a failed write 101. No open waits (see OpenRegular).
enum class RecordAccess { Read, ReadWrite, ReadWriteCreate };

struct RecordFile {
    int fd = -1;
    std::string name;  // the DOS name it was opened by, to open it again
    RecordAccess access = RecordAccess::Read;
    // The whole record of a rewrite that did not finish (see RecordRewrite), found
    // under a shared lock: read in the file's stead.
    std::vector<unsigned char> unfinished;
    bool uncached = false;  // read past this host's cache: set while a lock is held
    int queueFd = -1;       // this machine's turn at a lock that can only be polled
    // Learnt at the open: which file the descriptor holds, and its status flags.
    bool identified = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    int statusFlags = 0;
    // What this program learnt of the file and its journal under the lock it holds, so
    // that one change looks the journal's name up once and reads the file once (through a
    // network file system each is a round trip, taken while every other node waits).
    // Forgotten with the lock and whenever the program writes the file or its journal.
    struct UnderLock {
        bool journalResolved = false;
        bool journalAbsent = false;  // nothing stood under journalPath
        std::string journalPath;
        unsigned directoryMode = 0;  // of the journal's directory, where its lookup listed it
        int directoryFd = -1;        // that directory, open from its listing to its sync
        bool prefixRead = false;
        bool fileEnded = false;  // the file ended within prefix
        std::vector<unsigned char> prefix;
    } underLock;
};

// Opens an existing file for reading and writing, without truncating it.
void RecordOpen(RecordFile& file, std::string_view dosName);
// RecordOpen where the name may stand for something other than a regular file (a FIFO,
// a device, a directory, a link to one): false then, with nothing open, instead of the
// run-time error every open gives for one.
bool RecordOpenIfRegular(RecordFile& file, std::string_view dosName);
// Opens an existing file for reading only: what a program only reads needs no more.
void RecordOpenForReading(RecordFile& file, std::string_view dosName);
// Creates the file, truncating any file of that name, for reading and writing.
void RecordCreate(RecordFile& file, std::string_view dosName);
// Opens the file for reading and writing, creating it empty when it is missing; an
// existing file keeps its contents. An empty file is a missing one: whoever holds the
// exclusive lock fills it.
void RecordOpenOrCreate(RecordFile& file, std::string_view dosName);
std::size_t RecordSize(RecordFile& file);
void RecordTruncate(RecordFile& file, std::size_t size);
void RecordRead(RecordFile& file, void* record, std::size_t size);
// RecordRead of a file that may be empty: false, and the record left as it was, when it is.
bool RecordReadUnlessEmpty(RecordFile& file, void* record, std::size_t size);
// Writes over record 0; bytes behind the record stay as they were.
void RecordWrite(RecordFile& file, const void* record, std::size_t size);
// Pushes what was written to the disk.
void RecordFlush(RecordFile& file);
void RecordClose(RecordFile& file);

// Rewrites record 0 of a file held under the exclusive lock so that a kill, a full disk,
// a file-size limit or a power loss leaves the old record or the new one, whole, never
// parts of both. The new record first goes whole, with a check sum, to the file's
// journal beside it (LINERS.DAT: LINERS.NEW) and is pushed to the disk; then the record
// is written in place and pushed; then the journal is removed. The file itself is never
// replaced, so its hard links, its owner and every other host's view of it stay, and
// bytes behind the record stay as they were. The journal also records what the rewrite
// replaces, so that the next program that locks the file (RecordLock) finishes it only
// on the file it was written for, still holding the old record, the new one or a mix of
// both; a journal that fits no longer (a backup restored meanwhile) is set aside, one
// that is not whole thrown away. Where the directory takes no journal (no write
// permission), the record is written in place.
void RecordRewrite(RecordFile& file, const void* record, std::size_t size);

// RecordRewrite that gives a failed write back instead of ending the program (a full disk,
// a quota, a file-size limit, an I/O error), with why: what could not be done and the
// system's reason. NotWritten: the journal could not be made whole, so nothing of it is
// left and the file keeps its old record (where the directory takes no journal, the old
// bytes are put back; why says so when even that fails). LeftToFinish: the journal is
// whole but the file could not be written or pushed; the journal stays, every program
// that locks the file reads the new record from it, and the next exclusive lock finishes it.
enum class RewriteOutcome { Done, NotWritten, LeftToFinish };
RewriteOutcome RecordTryRewrite(RecordFile& file, const void* record, std::size_t size, std::string& why);

// Makes a missing file holding the record, whole: the record goes to a temporary file
// beside it, is pushed to the disk and is then linked in under the name, so that no
// program on any host sees the file empty or half written. A file of that name that
// exists, or that another program makes meanwhile, is left as it is. True when the file
// is there now; false where the directory takes no temporary file or the file system
// has no hard links: the caller then creates the file under its lock. A failed write is
// error 101 and leaves nothing behind.
bool RecordCreateWhole(std::string_view dosName, const void* record, std::size_t size);

// The first size bytes of a file the program only reads (a drop file), opened read-only:
// false when it cannot be opened; a file shorter than the block is error 100.
bool ReadFileBlock(std::string_view dosName, void* block, std::size_t size);

// POSIX record locks on the whole file; NFS with its lock manager and GlusterFS carry
// them between hosts.
//
// RecordLock waits while another program holds a conflicting lock, at most the lock
// patience (10 seconds), and then gives up: false. Holding the lock, the file is the one
// its name stands for now (a file replaced meanwhile is opened again and locked anew),
// this host's cached pages of it are dropped and it is read past the cache where the
// file system allows (O_DIRECT), so that what is read is what the file system holds now, and a rewrite that did not finish is taken up (finished under an
// exclusive lock, read in the file's stead under a shared one). A file system that
// refuses locks (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL) is used without them, as DOS did,
// and that is said once on stderr: true.
enum class LockKind { Shared, Exclusive };
inline constexpr int kLockPatienceMs = 10000;
bool RecordLock(RecordFile& file, LockKind kind);
void RecordUnlock(RecordFile& file);
// Gives up this machine's turn at a lock that can only be polled (RecordUnlock and
// RecordClose do it).
void LeaveMachineQueue(RecordFile& file);

// Where the lock cannot be waited for in a queue (across machines) it is tried again and
// again: the pause before the next try, drawn at random from half to one and a half times
// lengthNs, so that waiters who began together do not try together.
long DrawLockPause(long lengthNs);

// Test support: a shorter lock patience, and forgetting that refused locks were noted.
void SetLockPatience(int milliseconds);
void RecordFilesReset();
