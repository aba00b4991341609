#pragma once
// Writing a whole text file at once, so that a crash or a full disk never leaves half a
// file behind: the new contents go to a temporary file in the same directory, are pushed
// to the disk, and are then renamed over the old file in one step. Readers see either the
// old file or the new one, whole.
#include <string>
#include <string_view>

// Replaces the file dosName (resolved as every DOS name is) with contents, byte for byte.
// An existing file keeps its name as found, its mode and, where allowed, its owner; a
// link is followed and its target replaced. A file with more than one hard link is
// rewritten in place instead, and pushed to the disk, so every name keeps sharing it. A new file gets the name as spelled. Every
// failure is a run-time error: a missing directory 3, a read-only file or a directory of
// that name 5, a failed write 101. The temporary file never outlives a failure.
void TextWriteWhole(std::string_view dosName, std::string_view contents);

// TextWriteWhole in two steps, for a program that writes several files and must change
// all of them or none: TextDraftWrite does everything that can fail for want of room
// (the new contents written and pushed to the disk beside the file, or the room of an
// in-place rewrite taken), with the same run-time errors and nothing left behind;
// TextDraftCommit then puts the contents in place (a rename, or the rewrite). Until the
// commit the file stays as it was; TextDraftDiscard gives the draft up.
struct TextDraft {
    std::string path;       // the file that the draft replaces
    std::string temporary;  // the new contents beside it, before the commit
    int inPlaceFd = -1;     // a file shared by hard links, opened for its rewrite in place
    std::string contents;   // what the rewrite in place writes
};
void TextDraftWrite(TextDraft& draft, std::string_view dosName, std::string_view contents);
void TextDraftCommit(TextDraft& draft);
void TextDraftDiscard(TextDraft& draft);
// True from the draft's writing until its commit or discard.
bool TextDraftPending(const TextDraft& draft);
