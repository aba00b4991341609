#pragma once
// The program's standard output and error, for the commands that print and end without
// a console (the door's wall printer, the editor's list and remove).
#include <string_view>

// Writes all of the text to standard output; false when it could not (a full disk, a
// closed pipe), so that a command never reports success for output that was lost.
bool WriteStandardOutput(std::string_view text);

// Writes the text and a line end to standard error.
void WriteStandardError(std::string_view text);
