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

std::string ResolveDosPath(std::string_view dosName);

// A directory search finds the file; it need not be openable.
bool FileFound(std::string_view dosName);

// Text files, read through a buffer. A line ends at CR, CR LF or a lone LF; a Ctrl-Z ends
// the file; at most 255 characters of a line are kept and the rest is skipped.
struct TextFile {
    int fd = -1;
    bool atEnd = true;
    unsigned char buffer[4096];
    std::size_t bufferFill = 0;
    std::size_t bufferPos = 0;
};

// Opens for reading; false (nothing reported) when the file cannot be opened.
bool TextOpen(TextFile& file, std::string_view dosName);
// The next line; false at the end of the file (then line is empty).
bool TextReadLine(TextFile& file, std::string& line);
// The next byte as it stands (no line-end handling); false at the end or at a Ctrl-Z.
bool TextReadByte(TextFile& file, std::uint8_t& byte);
bool TextAtEnd(TextFile& file);
void TextClose(TextFile& file);

// Record files: one fixed record at offset 0, opened for reading and writing. Every
// failure is a run-time error: a missing file 2, a missing directory 3, a read-only
// file 5, a file shorter than the record 100, a failed write 101.
struct RecordFile {
    int fd = -1;
};

// Opens an existing file for reading and writing, without truncating it.
void RecordOpen(RecordFile& file, std::string_view dosName);
// Creates the file, truncating any file of that name, for reading and writing.
void RecordCreate(RecordFile& file, std::string_view dosName);
// Opens the file for reading and writing, creating it empty when it is missing; an
// existing file keeps its contents until the caller, holding the lock, truncates it.
void RecordOpenOrCreate(RecordFile& file, std::string_view dosName);
std::size_t RecordSize(RecordFile& file);
void RecordTruncate(RecordFile& file, std::size_t size);
void RecordRead(RecordFile& file, void* record, std::size_t size);
// Writes over record 0; bytes behind the record stay as they were.
void RecordWrite(RecordFile& file, const void* record, std::size_t size);
// Pushes what was written to the disk.
void RecordFlush(RecordFile& file);
void RecordClose(RecordFile& file);

// The first size bytes of a file the program only reads (a drop file), opened read-only:
// false when it cannot be opened; a file shorter than the block is error 100.
bool ReadFileBlock(std::string_view dosName, void* block, std::size_t size);

// POSIX record locks on the whole file (they also hold across NFS).
enum class LockKind { Shared, Exclusive };
void RecordLock(RecordFile& file, LockKind kind);
void RecordUnlock(RecordFile& file);
