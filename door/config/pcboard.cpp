/*
 * Reads one fixed-size PCBOARD.SYS record and decodes it by byte offset into the session. The two
 * layouts share the record reader and the text helpers but differ in offsets and in how they hold
 * time: the older one stores seconds as floating-point numbers, from which the minutes are worked
 * out, the newer one the minutes themselves. An unreadable record ends in FatalError before any
 * field is decoded.
 */
#include "door/config/pcboard.h"

#include <cmath>
#include <string>
#include <string_view>

#include "door/config/config_text.h"
#include "door/config/control_file.h"
#include "door/config/drop_file.h"
#include "platform/dos/files.h"
#include "platform/runtime/letter_case.h"

namespace {

// PCBoard 12 offsets.
constexpr std::size_t kSpeed12 = 10;
constexpr std::size_t kName12 = 14, kName12Size = 25;
constexpr std::size_t kGraphics12 = 57;
// Each is a 4-byte number for MbfSingle, so the three fill bytes 72 to 83, counted from 0.
constexpr std::size_t kLogonSeconds = 72, kAllowedSeconds = 76, kNowSeconds = 80;

// PCBoard 14 offsets.
constexpr std::size_t kGraphics14 = 11;
constexpr std::size_t kPortSpeed = 13, kCallerSpeed = 18, kSpeedSize = 5;
constexpr std::size_t kFirstName = 25, kFirstNameSize = 15;
constexpr std::size_t kFullName = 84, kFullNameSize = 25;
constexpr std::size_t kMinutesLeft = 109;
constexpr std::size_t kComPortDigit = 125;
constexpr std::size_t kFlags = 127;
constexpr std::uint8_t kRipFlag = 0x02;

// The view points into the record and is valid only as long as that array. Its length is fixed, so
// padding, zero bytes included, is still in it.
std::string_view Field(const std::uint8_t* record, std::size_t offset, std::size_t size) {
    return {reinterpret_cast<const char*>(record) + offset, size};
}

// The door only reads the BBS's file, so a read-only one serves as well; a file shorter
// than one record is a read error.
bool ReadRecord(const DoorSession& s, std::uint8_t record[kPcboardRecordSize]) {
    return ReadFileBlock(DropFilePath(s), record, kPcboardRecordSize);
}

bool IsPadding(char c) { return c == ' ' || c == '\0'; }

// Blanks and zero bytes go from both ends, but a name never becomes shorter than one
// character.
std::string_view TrimName(std::string_view name) {
    while (name.size() > 1 && IsPadding(name.front())) name.remove_prefix(1);
    while (name.size() > 1 && IsPadding(name.back())) name.remove_suffix(1);
    return name;
}

double WholeSeconds(const std::uint8_t* record, std::size_t offset) {
    return std::trunc(MbfSingle(record + offset));
}

}  // namespace

double MbfSingle(const std::uint8_t bytes[4]) {
    const int exponent = bytes[3];
    if (exponent == 0) return 0.0;
    const std::uint32_t mantissa = 0x800000u | (static_cast<std::uint32_t>(bytes[2] & 0x7F) << 16) |
                                   (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[0];
    // The mantissa is a 24-bit integer, hence the extra 23 taken off the exponent. Bytes 00 00 61
    // 8C give mantissa E10000 hex and exponent 140, so it is scaled by 2 to the power -12, which
    // makes 3600.
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 129 - 23);
    return (bytes[2] & 0x80) ? -value : value;
}

int PcbMinutesLeft(const std::uint8_t record[kPcboardRecordSize]) {
    const double logon = WholeSeconds(record, kLogonSeconds);
    const double allowed = WholeSeconds(record, kAllowedSeconds);
    const double now = WholeSeconds(record, kNowSeconds);
    // Time used is now minus logon: with logon 36000, now 37200 and 3600 allowed, 2400 seconds
    // remain, which is 40 minutes.
    const double minutes = std::round((allowed - (now - logon)) / 60.0);
    // A caller whose time is used up has none left, not a wrapped-around count.
    if (!(minutes > 0.0)) return 0;
    return minutes > 255.0 ? 255 : static_cast<int>(minutes);
}

void ReadPcboard12(DoorSession& s) {
    s.localMode = false;
    std::uint8_t record[kPcboardRecordSize];
    if (!ReadRecord(s, record))
        FatalError("Can't read system file PCBOARD.SYS", "looked for " + FullDosPath(DropFilePath(s)));

    std::string first, last;
    // The first padding character ends the first name for good; later padding is dropped, so "JOHN
    // Q PUBLIC" gives JOHN and QPUBLIC.
    bool firstComplete = false;
    for (const char c : Field(record, kName12, kName12Size)) {
        if (IsPadding(c)) firstComplete = true;
        else (firstComplete ? last : first).push_back(c);
    }
    s.userFirstName = first;
    s.userLastName = last;

    const char lead = static_cast<char>(record[kSpeed12]);
    const char second = static_cast<char>(record[kSpeed12 + 1]);
    // Two characters are enough to tell the speeds apart: "12" is 1200 and "19" is 19200. Anything
    // unmatched stays at 300, also the L of a local caller, which sets only localMode.
    s.callerBaud = 300;
    if (lead == '1' && second == '2') s.callerBaud = 1200;
    if (lead == '2') s.callerBaud = 2400;
    if (lead == '4') s.callerBaud = 4800;
    if (lead == '9') s.callerBaud = 9600;
    if (lead == '1' && second == '9') s.callerBaud = 19200;
    if (lead == 'L') s.localMode = true;

    s.graphicsMode = record[kGraphics12] == '0' ? kPlainText : kAnsi;
    s.minutesAllowed = static_cast<std::int16_t>(PcbMinutesLeft(record));
    s.userFirstName = UpperText(s.userFirstName.View());
    s.userLastName = UpperText(s.userLastName.View());
}

void ReadPcboard14(DoorSession& s) { ReadPcboard14(s, false); }

void ReadPcboard15(DoorSession& s) { ReadPcboard14(s, true); }

void ReadPcboard14(DoorSession& s, bool isPcb15) {
    std::uint8_t record[kPcboardRecordSize];
    if (!ReadRecord(s, record))
        FatalError("... Unable to open pcboard.sys file...", "looked for " + FullDosPath(DropFilePath(s)));

    const std::string_view fullName = Field(record, kFullName, kFullNameSize);
    // Everything after the first blank is the last name, inner blanks included, so "JOHN Q PUBLIC"
    // gives "Q PUBLIC" here. A single word padded with blanks leaves a last name of one blank, as
    // TrimName keeps one character.
    const std::size_t blank = fullName.find(' ');
    const std::string_view lastName = blank == std::string_view::npos ? fullName : fullName.substr(blank + 1);
    const std::string_view firstName = Field(record, kFirstName, kFirstNameSize);

    std::int32_t port = NumberValue(Field(record, kComPortDigit, 1));

    // The field is padded to five characters, and NumberValue would read "9600 " as 0, which below
    // means a local caller.
    std::string_view speed = Field(record, kPortSpeed, kSpeedSize);
    while (!speed.empty() && speed.back() == ' ') speed.remove_suffix(1);
    std::int32_t baud = NumberValue(speed);
    // A local caller is brought to speed 0 and then port 0, whatever the port fields say, so the
    // localMode test at the end holds.
    if (Field(record, kCallerSpeed, kSpeedSize) == "Local") baud = 0;
    if (baud == 0) port = 0;

    // Only Y means graphics; N, 7 and anything unknown give plain text.
    int step = record[kGraphics14] == 'Y' ? 2 : 0;
    if (isPcb15 && (record[kFlags] & kRipFlag)) step = 4;

    s.minutesAllowed = static_cast<std::int16_t>(record[kMinutesLeft] | (record[kMinutesLeft + 1] << 8));
    s.userFirstName = UpperText(TrimName(firstName));
    s.userLastName = UpperText(TrimName(lastName));
    s.comPort = static_cast<std::uint8_t>(port);
    s.callerBaud = baud;
    // The steps 0, 2 and 4 are stored as modes 1, 3 and 5; RIP replaces the step chosen from the
    // graphics letter.
    s.graphicsMode = static_cast<std::uint8_t>(step + 1);
    s.localMode = baud == 0 || s.comPort == 0;
}
