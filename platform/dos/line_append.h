#pragma once
// Appending whole lines to a text file that several programs write at once (the door's
// log, written by every node). Each line goes to the file in one write(2) on a descriptor
// opened with O_APPEND, so lines of different programs never interleave and no lock is
// held; the file is opened for each line, so a log that logrotate moved away is followed
// by a new one at the next line.
#include <cstddef>
#include <string>
#include <string_view>

// Appends line and a line feed to the file dosName (resolved as every DOS name is),
// creating it when it is missing. Only a regular file is written: a FIFO or a device of
// that name is refused at once rather than waited on. False with the reason when the line
// could not be written whole.
bool AppendTextLine(std::string_view dosName, std::string_view line, std::string& reason);

// The last bytes of a regular file, at most maxBytes (all of a smaller one), from the
// start of the first whole line among them; empty when it cannot be read.
std::string ReadFileTail(std::string_view dosName, std::size_t maxBytes);
