#pragma once
// Shared steps of the line-oriented drop-file readers.
#include <string>
#include <string_view>
#include <vector>

#include "door/session/session_record.h"

// Shows the notice (when there is one) on the local screen, opens the kind's file
// (DropFilePath; fileName in dropFileDir instead when one is given) and reads its first lineCount lines (lines past the end read as empty; element 0 is
// line 1), then closes it. A file that cannot be opened ends the program with failure.
std::vector<std::string> ReadDropLines(const DoorSession& session, std::string_view notice,
                                       std::string_view failure, int lineCount,
                                       std::string_view fileName = {});

// The low 8 or 16 bits of a line's number, as narrow fields keep them.
std::uint8_t LowByte(std::string_view text);
std::int16_t LowWord(std::string_view text);
