// The other line-oriented layouts. Line numbers below count from 1; words such as
// "TRUE", "Y" and "GR" are compared as whole lines, so a trailing blank makes them fail.
#include <algorithm>

#include "common/number_text.h"
#include "door/config/config_text.h"
#include "door/config/control_file.h"
#include "door/config/drop_file.h"
#include "door/config/drop_text.h"
#include "platform/lines/line.h"
#include "platform/runtime/letter_case.h"

namespace {

// A node line gives the node unless /N did; what is no node (0, empty) leaves it.
void SetNodeOfDropFile(DoorSession& s, std::string_view line) {
    const std::int32_t node = NumberValue(line);
    if (!s.nodeSwitched && node >= 1 && node <= 255) s.node = static_cast<std::uint8_t>(node);
}

// SplitName of the text into the caller's name.
void SetCallerName(DoorSession& s, std::string_view text) {
    std::string first, last;
    SplitName(text, first, last);
    s.userFirstName = first;
    s.userLastName = last;
}

// Blanks at either end go; numbers with them would read as 0.
std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The handle names a descriptor only as a plain decimal number that fits: "0x5", "5abc",
// "5.0" or "2147483648" read as 0 would make the door take its own stdin for the line.
std::int32_t DescriptorOfHandle(std::string_view handle) {
    std::int32_t fd = -1;
    if (handle.empty() || handle.find_first_not_of("0123456789") != std::string_view::npos) return -1;
    return ReadNumber(handle, fd) ? fd : -1;
}

}  // namespace

// Phoenix INFO.BBS: 1 name, 2 speed, 3 COM port, 5 local TRUE, 7 minutes, 8 ANSI TRUE.
void ReadInfoBbs(DoorSession& s) {
    const auto lines = ReadDropLines(s, "Opening file \"info.bbs\"", "Error in opening \"info.bbs\"", 8);
    SetCallerName(s, std::string_view(lines[0]).substr(0, 25));
    s.callerBaud = NumberValue(lines[1]);
    s.comPort = LowByte(lines[2]);
    s.localMode = UpperText(lines[4]) == "TRUE";
    s.minutesAllowed = LowWord(lines[6]);
    s.graphicsMode = lines[7] == "TRUE" ? kAnsi : kPlainText;
}

// WWIV CHAIN.TXT: 2 alias, 14 ANSI, 15 remote, 16 seconds left, 20 speed, 21 COM port,
// 22 BBS name, 23 sysop.
void ReadChainTxt(DoorSession& s) {
    const auto lines = ReadDropLines(s, "Opening file \"Chain.txt\"", "Error in opening \"Chain.txt\"", 23);
    SetCallerName(s, lines[1]);
    s.graphicsMode = lines[13] == "0" ? kPlainText : kAnsi;
    s.localMode = lines[14] == "0";
    s.minutesAllowed = MinutesOfSecondsText(lines[15]);
    s.callerBaud = NumberValue(lines[19]);
    s.comPort = LowByte(lines[20]);
    s.bbsName = lines[21];
    std::string first, last;
    SplitName(lines[22], first, last);
    s.sysopFirstName = first;
    s.sysopLastName = last;
}

// DOOR.SYS (GAP): 1 COMn:, 4 node, 5 port speed, 10 name, 19 minutes left, 20 GR / RIP,
// 36 alias.
void ReadDoorSys(DoorSession& s) {
    const auto lines = ReadDropLines(s, "Opening \"DOOR.SYS\".", "Cannot load DOOR.SYS", 36);
    // "COM2:" loses "COM" and the colon; "COM10:" keeps "1:", which is no number.
    std::string port = lines[0].substr(std::min<std::size_t>(3, lines[0].size()));
    if (port.size() >= 2) port.erase(1, 1);
    s.comPort = LowByte(port);
    s.localMode = s.comPort == 0;
    s.callerBaud = NumberValue(lines[4]);
    // Line 10 is the real name on several BBSes; the alias is the public one.
    SetCallerName(s, UpperText(s.useAlias && !lines[35].empty() ? lines[35] : lines[9]));
    SetNodeOfDropFile(s, lines[3]);
    s.minutesAllowed = LowWord(lines[18]);
    s.graphicsMode = lines[19] == "GR" ? kAnsi : lines[19] == "RIP" ? kRip : kPlainText;
}

// Spitfire SFDOORS.DAT: 2 name, 5 speed, 6 COM port, 7 minutes, 10 ANSI TRUE.
void ReadSfdoorsDat(DoorSession& s) {
    const auto lines = ReadDropLines(s, "Opening \"SFDOORS.DAT\".", "Cannot load SFDOORS.DAT", 10);
    SetCallerName(s, UpperText(lines[1]));
    s.callerBaud = NumberValue(lines[4]);
    s.localMode = s.callerBaud == 0;
    s.comPort = LowByte(lines[5]);
    s.localMode = s.comPort == 0;
    s.minutesAllowed = LowWord(lines[6]);
    s.graphicsMode = UpperText(lines[9]) == "TRUE" ? kAnsi : kPlainText;
}

// 2AM JUMPER.DAT: 5 first name, 6 last name, 8 minutes, 9 COM port, 10 speed,
// 15 IBM graphics, 16 ANSI.
void ReadJumperDat(DoorSession& s) {
    s.localMode = false;
    const auto lines = ReadDropLines(s, "Opening JUMPER.DAT", "Cannot open JUMPER.DAT", 16);
    s.userFirstName = lines[4];
    s.userLastName = lines[5];
    s.minutesAllowed = LowWord(lines[7]);
    s.comPort = LowByte(lines[8]);
    if (s.comPort == 0) s.localMode = true;
    s.callerBaud = NumberValue(lines[9]);
    if (s.callerBaud == 0) s.localMode = true;
    s.graphicsMode = kPlainText;
    if (lines[14] == "TRUE" && lines[15] == "FALSE") s.graphicsMode = kPlainTextAsc;
    if (lines[15] == "TRUE") s.graphicsMode = kAnsi;
}

// TriBBS TRIBBS.SYS: 2 name, 6 ANSI Y, 7 minutes, 11 node, 12 COM port, 13 speed,
// 14 locked port speed.
void ReadTribbsSys(DoorSession& s) {
    s.localMode = false;
    const auto lines = ReadDropLines(s, "Opening TRIBBS.SYS", "Cannot open TRIBBS.SYS", 14);
    SetCallerName(s, UpperText(lines[1]));
    s.graphicsMode = lines[5] == "Y" ? kAnsi : kPlainText;
    s.minutesAllowed = LowWord(lines[6]);
    s.node = LowByte(lines[10]);
    s.comPort = LowByte(lines[11]);
    if (s.comPort == 0) s.localMode = true;
    s.callerBaud = NumberValue(lines[12]);
    if (s.callerBaud == 0) s.localMode = true;
    s.callerBaud = NumberValue(lines[13]);
    s.lockedBaud = s.callerBaud;
    if (s.callerBaud == 0) s.localMode = true;
}

// DOOR32.SYS: 1 comm type (0 local, 1 serial, 2 telnet), 2 the line's inherited
// descriptor, 3 speed, 4 BBS name and version, 6 real name, 7 alias, 9 minutes left,
// 10 emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 maximum graphics), 11 node.
void ReadDoor32Sys(DoorSession& s) {
    const auto lines = ReadDropLines(s, "Opening \"DOOR32.SYS\".", "Cannot load DOOR32.SYS", 11);
    const std::int32_t commType = NumberValue(TrimBlanks(lines[0]));
    // A wiring option names the caller's line whatever the file says: a BBS may write
    // comm type 0, or no descriptor (-1), while a caller is on a live socket.
    const bool wired = ComWired(1);
    s.localMode = !wired && commType != 1 && commType != 2;
    s.comPort = s.localMode ? 0 : 1;
    if (!s.localMode && !wired) {
        const std::string handle(TrimBlanks(lines[1]));
        const std::int32_t fd = DescriptorOfHandle(handle);
        if (!WireComDescriptor(1, fd, commType == 1 ? DescriptorUse::Serial : DescriptorUse::Telnet))
            FatalError("DOOR32.SYS gives the caller's line as descriptor " + (handle.empty() ? "(none)" : handle) +
                       ", which is not open: give it with --com1=, such as --com1=fd:<K>,telnet or "
                       "--com1=tcp:127.0.0.1:<port>");
    }
    s.callerBaud = NumberValue(TrimBlanks(lines[2]));
    SetCallerName(s, UpperText(lines[6].empty() ? lines[5] : lines[6]));
    // WWIV writes the seconds left.
    if (UpperText(lines[3]).starts_with("WWIV")) s.minutesAllowed = MinutesOfSecondsText(lines[8]);
    else s.minutesAllowed = LowWord(TrimBlanks(lines[8]));
    switch (NumberValue(TrimBlanks(lines[9]))) {
        case 1:
        case 2:
        case 4: s.graphicsMode = kAnsi; break;
        case 3: s.graphicsMode = kRip; break;
        default: s.graphicsMode = kPlainText; break;
    }
    SetNodeOfDropFile(s, TrimBlanks(lines[10]));
}
