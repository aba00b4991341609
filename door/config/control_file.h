#pragma once
// The door's configuration apart from the drop file: the command line, the drop-file
// directory from MURVANE.CFG, and the control file (MURVANE.DAT), whose lines of the form
// KEY value choose the drop-file kind, how the serial port is reached and how the status
// line looks. Everything lands in the session record; nothing is written.
//
// Order matters: the command line is read first, the control file after it, so the file
// overrides /B and /C, while /L, /F and /H are applied last and override BBSTYPE.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/config/config_text.h"
#include "door/session/session_record.h"

// Fills the control-file fields of the session. Does not return on an invalid BBSTYPE or
// STATUS value, nor when neither the control file nor "vantor.ctl" can be opened.
void ReadControlFile(std::string_view controlFileName, DoorSession& session);

enum class StartMode : std::uint8_t { Keep, Local, Maintenance };

// What the command line leaves for the rest of the reading.
struct CommandLineChoice {
    StartMode startMode = StartMode::Keep;
    std::string controlSuffix;  // at most 2 characters, from /M
};

// Takes dropFileDir from MURVANE.CFG, then applies every "/" switch in order.
void ParseCommandLine(DoorSession& session, CommandLineChoice& choice);

// MURVANE.DAT with the suffix 2 becomes MURVANE2.DAT; the name is cut to 79 characters
// first, and the suffix goes before the extension.
std::string AddNameSuffix(std::string_view fileName, std::string_view suffix);

// On the local screen: two bells, "ERROR: " and the message, two bells, a pause of
// 2000 ms. The same goes to stderr and the log, with the detail behind it (the line or
// the paths the message is about), which the screen does not show.
void ShowError(std::string_view message, std::string_view detail = {});
// ShowError, then the end of the program with exit code 0, logged as failed.
[[noreturn]] void FatalError(std::string_view message, std::string_view detail = {});
