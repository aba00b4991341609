#pragma once
// The part of the control file MURVANE.DAT that the editor manages: the drop-file kind,
// the BBS name, the locked port speed, the serial port, the monochrome switch, and the
// settings of its second page (character set, log, idle time-out, word list, limit). The
// door's reader owns the file's format; the editor reads its values back at fixed
// columns and writes them as lines of its own.
//
// Every other line is the sysop's, written by hand because the editor offers no way to
// make it (STATUS, MAXTIME, FOSSIL, comments ...). A save keeps those lines as they were
// read and in their order, behind the editor's own, so the door still reads them and
// saving twice gives the same file.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/text_write.h"

inline constexpr const char* kControlFileName = "MURVANE.DAT";

struct EditorControlValues {
    std::string bbsTypeText;   // a BBSTYPE keyword; "LOCAL" is written as a comment
    std::string bbsNameText;   // "Tobrell Board" in a new file
    std::string lockBaudText;  // empty: not locked
    std::string comPortText;   // a COM number, a whole "PORTn addr irq" line, or empty
    bool monoLine = false;
    // The second page's values as written behind their keys; empty: no line, the door's
    // default.
    std::string charsetText;
    std::string logText;
    std::string inactivityText;
    std::string filterText;
    std::string limitText;
    // The InterBBS page's, likewise (IBBSREAD with its kind: "JAM /path").
    std::string ibbsText;
    std::string ibbsAddrText;
    std::string ibbsAreaText;
    std::string ibbsPostText;
    std::string ibbsPasswordText;
    std::string ibbsReadText;
    std::vector<std::string> otherLines;  // the sysop's own lines, as read
};

// Reads the existing MURVANE.DAT. A line's key is taken as the door takes it: its first
// blank-separated word, in any case ("bbstype", "  Mono"), comment lines skipped; so the
// editor shows what the door will do, and a save without changes keeps it. A value is
// the line from the second character behind its key on, whatever blanks stand there, as
// written; only the drop-file kind is taken in capitals, as the door compares it. COLOR
// after MONO switches the monochrome line off again, as in the door. A PORT1 to PORT4
// line is taken whole, its key in capitals. No value is checked. An empty drop-file kind
// reads as LOCAL.
void ReadControlValues(EditorControlValues& values);

// Replaces MURVANE.DAT with the editor's lines (CR LF each), then the other lines.
void WriteControlFile(EditorControlValues& values);
// WriteControlFile up to its last step (platform/dos/text_write.h): the file changes only
// when the draft is committed.
void DraftControlFile(EditorControlValues& values, TextDraft& draft);

// A new MURVANE.DAT for a directory without one: the kind DORINFO1, then WriteControlFile.
void CreateDefaultControlFile(EditorControlValues& values);

// True for a line that a save replaces with the editor's own lines: its first word,
// taken as the door takes keys (blank-separated, case-blind), is one the editor writes
// (BBSTYPE, BBSNAME, LOCKBAUD, COMPORT, PORT1 to PORT4, MONO, CHARSET, LOG, INACTIVITY,
// FILTER, LIMIT), is COLOR (which would undo
// MONO), or is one of the editor's two comments ";BBSTYPE" and ";COMPORT".
bool EditorOwnsLine(std::string_view line);

// The file's contents as WriteControlFile writes them.
std::string ControlFileText(const EditorControlValues& values);
