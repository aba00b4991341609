#pragma once
// The journal behind RecordRewrite, for the record-file modules: a record file's journal
// holds one whole new record, then its length and CRC-32 (four bytes each, least
// significant first), and stands beside the file under the file's name with the
// extension NEW.
#include "platform/dos/files.h"

// Called holding a lock on file: a whole journal is written into the file and removed
// (exclusive) or kept in file.unfinished to be read in the file's stead (shared); a torn
// one, left by a rewrite that never reached the file, is removed (exclusive) or ignored.
void TakeUpJournal(RecordFile& file, bool exclusive);
