#pragma once
// Writing a whole text file at once, so that a crash or a full disk never leaves half a
// file behind: the new contents go to a temporary file in the same directory, are pushed
// to the disk, and are then renamed over the old file in one step. Readers see either the
// old file or the new one, whole.
#include <string_view>

// Replaces the file dosName (resolved as every DOS name is) with contents, byte for byte.
// An existing file keeps its name as found, its mode and, where allowed, its owner; a
// link is followed and its target replaced. A file with more than one hard link is
// rewritten in place instead, and pushed to the disk, so every name keeps sharing it. A new file gets the name as spelled. Every
// failure is a run-time error: a missing directory 3, a read-only file or a directory of
// that name 5, a failed write 101. The temporary file never outlives a failure.
void TextWriteWhole(std::string_view dosName, std::string_view contents);
