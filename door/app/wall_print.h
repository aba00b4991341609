#pragma once
// The wall outside the door: `murvane --print-wall[=FORMAT]` prints the fifteen liners
// and authors to standard output and ends, touching no line and no terminal. It reads
// LINERS.DAT under the shared lock and never creates it.
//
// Every format but json lays the wall out as the plain layout does: six blanks, the
// liner, blanks up to 50 columns, " - " and the author, slot 1 (the oldest) first. The
// liners and authors show in the colours their codes give, starting from light grey,
// and a colour runs on into the padding, the " - " and the next line, as on a caller's
// screen.
//
//   ansi           CP437 bytes with ANSI colour sequences, CR LF line ends: a login
//                  screen or an .ans file
//   utf8           the same with UTF-8 glyphs and LF line ends: a terminal
//   json           an array of fifteen {"slot", "liner", "author", "linerText",
//                  "authorText"}: the texts as stored, codes included, and as plain text,
//                  all in UTF-8
//   html           a whole page (UTF-8, no script, no outside file): the wall in the PC's
//                  sixteen colours on black, blinking codes blinking
//   html-fragment  the same wall as one <pre> element with inline styles (steady), to
//                  put into a page of one's own
#include <string>
#include <string_view>

#include "common/records.h"

struct WallPrintState {
    bool requested = false;
    std::string_view format;  // the name of the format asked for
};

extern WallPrintState wallPrintState;
void WallPrintReset();

// Takes --print-wall and --print-wall=FORMAT (true), setting error for an unknown
// format; any other option is not this module's (false).
bool TakeWallOption(std::string_view option, std::string& error);

// The wall of the store in the named format; an empty text for a name no format has.
std::string FormatWall(const LinerStore& store, std::string_view format);

// For --help: the option with its formats ("--print-wall[=ansi|...]"), and one entry per
// format, each line ended by a line end.
std::string WallOptionForm();
std::string WallFormatsHelp();

// Reads LINERS.DAT and prints it in the requested format. The exit code: 0 when the
// whole wall was written, 1 (with a message on standard error) when the store is missing,
// damaged or unreadable or the output could not be written.
int PrintWall();
