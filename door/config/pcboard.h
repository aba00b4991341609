#pragma once
// PCBOARD.SYS, PCBoard's fixed 128-byte drop file, in its two layouts: the older one
// (kind PCB12) and the one of PCBoard 14 and later (PCB14, and PCB15 with its RIP flag).
// Text fields are fixed runs of characters padded with blanks or zero bytes; numbers are
// little-endian.
#include <cstddef>
#include <cstdint>

#include "door/session/session_record.h"

inline constexpr std::size_t kPcboardRecordSize = 128;

// Name, speed, local flag, graphics and minutes; the COM port stays as configured.
void ReadPcboard12(DoorSession& session);
// Name, speed, COM port, local flag, graphics and minutes; PCB15 also reads the RIP flag.
void ReadPcboard14(DoorSession& session, bool isPcb15);
void ReadPcboard14(DoorSession& session);  // kind PCB14
void ReadPcboard15(DoorSession& session);  // kind PCB15

// A single-precision number in Microsoft Binary Format: byte 3 the exponent (0 for the
// value 0), bit 7 of byte 2 the sign, then the mantissa below an implied leading 1.
double MbfSingle(const std::uint8_t bytes[4]);

// Minutes left of a PCBoard 12 record, from the time allowed and the time used (all in
// seconds), rounded, 0 to 255.
int PcbMinutesLeft(const std::uint8_t record[kPcboardRecordSize]);
