#pragma once
// The journal behind RecordRewrite, for the record-file modules: a record file's journal
// holds one whole new record and what it replaces (the file's bytes before the rewrite
// and its inode number), under a CRC-32, and stands beside the file under the file's
// name with the extension NEW.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos/files.h"

// Called holding a lock on file: a whole journal written for this file, which holds the
// old record, the new one or a mix of the two, is written into the file and removed
// (exclusive) or kept in file.unfinished to be read in the file's stead (shared). One
// that was written for another file or for other contents (a backup the sysop restored
// since), or that does not say what it replaces, is never applied: it is set aside under
// the extension REJ with a note on stderr (exclusive) or ignored. A torn one, left by a
// rewrite that never reached the file, is removed (exclusive) or ignored, and so is
// anything under the journal's name that is no regular file.
void TakeUpJournal(RecordFile& file, bool exclusive);

// The file's first bytes, at most size of them (fewer only where the file ends), read
// past this host's cache while a lock is held (file.uncached); under one lock they are
// read once, until the program writes the file.
std::vector<unsigned char> ReadPrefix(RecordFile& file, std::size_t size);

// Which file the descriptor holds (device and inode): as learnt at the open, which no
// rename changes, or asked of the descriptor; false when it cannot tell.
bool HeldFile(const RecordFile& file, std::uint64_t& device, std::uint64_t& inode);

// Forgets what was learnt of the file under its lock (file.underLock), closing what it
// kept open.
void ForgetUnderLock(RecordFile& file);
