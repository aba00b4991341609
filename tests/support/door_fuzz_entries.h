#pragma once
// Arbitrary bytes fed to the door's other readers of outside input: the local ANSI
// interpreter, which shows display files and everything else the door writes on the
// sysop's screen, the two record files with the wall drawn from them, and the caller's
// bytes as the line and start-up read them. The libFuzzer
// targets and the corpus replay tests run the same entries, so every corpus file is
// checked by `make test` too.
//
// ansi: the first byte chooses where the rest is split into writes; the rest is the text.
// records: a flag byte, the lengths of the LINERS.DAT and MURVANE.CFG parts (two bytes
// each, little-endian), those parts, then the liner to add, a LF, and its author.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Flags of a records input.
inline constexpr std::uint8_t kWholeLinerRecord = 0x01;     // LINERS.DAT cut or padded to its record
inline constexpr std::uint8_t kWholeSettingsRecord = 0x02;  // MURVANE.CFG likewise
inline constexpr std::uint8_t kNoLinerFile = 0x04;          // LINERS.DAT missing: the door creates it
inline constexpr std::uint8_t kPositionedWall = 0x08;       // ANSI caller (else plain text)

// Runs one input; returns a description of the first broken rule, or an empty text.
using DoorFuzzEntry = std::string (*)(const std::uint8_t* data, std::size_t size);

struct DoorFuzzTarget {
    std::string_view name;  // also the corpus directory: fuzz/corpus/<name>/
    DoorFuzzEntry run;
};

const std::vector<DoorFuzzTarget>& DoorFuzzTargets();
const DoorFuzzTarget* FindDoorFuzzTarget(std::string_view name);

// The text through AnsiWriteChar and AnsiWriteText in writes of the chosen sizes on the
// headless console with the door's window of rows 1 to 24, then as HEADER.ANS shown by
// ShowDisplayFile in a local session. Checked after every write: the cursor stays in the
// window and nothing halts; at the end: every cell holds a valid colour, the status row
// is untouched, and the display file left the screen the direct writes left.
std::string RunAnsiFuzzInput(const std::uint8_t* data, std::size_t size);

// Writes the two files in a private directory, loads them (a short file is run-time
// error 100, which ends the input), draws the wall and the prompts in a local session,
// then pushes the liner in memory and adds it to the file. Checks that the file keeps its
// length (or is the one record the door created), that the older entries moved down a
// slot byte for byte, that the new entry begins with a colour code and fits its fields,
// and that no bytes behind the record changed.
std::string RunRecordsFuzzInput(const std::uint8_t* data, std::size_t size);

// caller_bytes: the first byte chooses the character set (bit 0: UTF-8); the rest is what
// the caller sends. Through the lines' filter with code page 437's glyphs and through the
// cursor report reader of CHARSET AUTO. Checks: never more keys than bytes; the bytes below
// 80h other than "." arrive as they were sent, in order, but for the LF or NUL after a CR;
// on a UTF-8 line the keys sent back and read again are the same keys (but for an Enter
// partner among them); the reader hands back every byte when it finds no report.
std::string RunCallerBytesFuzzInput(const std::uint8_t* data, std::size_t size);

// ftn_packet: a packet as another board's tosser wrote it. Every message is read as an
// IBOL post and turned into wall fields, which must fit their fields with nothing but
// whole colour codes and visible text; what was read, written again, reads back the same.
std::string RunFtnPacketFuzzInput(const std::uint8_t* data, std::size_t size);

// jam_base: the sizes of the .jhr and .jdx parts (two bytes each, little-endian), those
// parts, then the .jdt. Messages come newest first, within the index and the text limit,
// their posts turned into fields as for a packet.
std::string RunJamBaseFuzzInput(const std::uint8_t* data, std::size_t size);
