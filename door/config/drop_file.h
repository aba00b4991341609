#pragma once
// The BBS's drop file: the caller (name, time left, terminal) and the line (COM port,
// speed, local or remote), read from dropFileDir in the layout that dropFileKind names.
// Each reader opens its file, reads it from the start and closes it; a file that cannot
// be opened ends the program with the reader's message. Short files are no error:
// missing lines read as empty, and numbers that are not numbers as 0.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/session/session_record.h"

// Runs the reader of session.dropFileKind, then makes the names it gave (the caller's,
// upper-cased, the sysop's and the BBS's) Printable and keeps minutesAllowed within
// maxMinutes.
void ReadDropFile(DoorSession& session);

// The text with every control byte (0 to 31) and DEL replaced by ".".
std::string Printable(std::string_view text);

// The file of session.dropFileKind in dropFileDir, with the node's suffix in place of "#"
// (DORINFO#.DEF); an empty text for a kind without a file.
std::string DropFilePath(const DoorSession& session);
// The same without the directory.
std::string DropFileName(std::uint8_t kind, int node);

// The readers, one per kind; the table of kinds (common/drop_kinds.h) says which.
void SetMaintenanceCaller(DoorSession& session);  // /F and /H: no file
void SetLocalCaller(DoorSession& session);        // LOCAL: no file
void ReadDorinfo(DoorSession& session);           // QUICK, RBBS, DORINFO1: DORINFOn.DEF
void ReadInfoBbs(DoorSession& session);           // PHOENIX: INFO.BBS
void ReadChainTxt(DoorSession& session);          // WWIV: CHAIN.TXT
void ReadDoorSys(DoorSession& session);           // DOORSYS: DOOR.SYS
void ReadSfdoorsDat(DoorSession& session);        // SPITFIRE: SFDOORS.DAT
void ReadJumperDat(DoorSession& session);         // 2AM: JUMPER.DAT
void ReadTribbsSys(DoorSession& session);         // TRIBBS: TRIBBS.SYS
void ReadDoor32Sys(DoorSession& session);         // DOOR32: DOOR32.SYS

// Blanks are dropped; what comes before the first one is the first name, everything
// after it the last name: JOHN Q PUBLIC gives JOHN and QPUBLIC.
void SplitName(std::string_view text, std::string& firstName, std::string& lastName);

// The n of DORINFOn.DEF: A to Z for 10 to 35, else the decimal number.
std::string NodeSuffix(int node);
// The names of DORINFOn.DEF for the node, the door's own first, then those other BBSes
// write for nodes from 10 up: ENiGMA's (0 for node 10, then the letter one place
// earlier: node 12 gives b) and Synchronet's (hexadecimal: node 16 gives 10), leaving out
// any that is the door's own name for another node.
std::vector<std::string> DorinfoNames(int node);

// Seconds left as a decimal text with any fraction ("3600", "3600.00", " 120.5") to whole
// minutes left, 0 when negative or not a number, at most 32767.
std::int16_t MinutesOfSecondsText(std::string_view text);
