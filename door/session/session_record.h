#pragma once
// The door's one picture of the caller, the line and the door's configuration for the
// current run. Start-up fills it from the command line, the control file, the settings
// record and the drop file; afterwards every part of the door reads it, and only the
// sysop's time adjustment changes.
#include <cstdint>
#include <string_view>

#include "common/drop_kinds.h"
#include "common/short_string.h"
#include "door/comm/com_ports.h"
#include "platform/lines/line_filter.h"

// Terminal capability.
enum GraphicsMode : std::uint8_t {
    kPlainText = 1,
    kPlainTextAsc = 2,  // display files are looked for with ".ASC" first
    kAnsi = 3,
    kAnsiMusic = 4,     // display files are looked for with ".MUS" first
    kRip = 5,           // ANSI as well
};

// The caller's character set as the control file's CHARSET asks for it: code page 437
// (bytes as they are), UTF-8, or whichever the caller's terminal shows at start-up.
enum CallerCharset : std::uint8_t {
    kCharsetCp437 = 0,
    kCharsetUtf8 = 1,
    kCharsetAuto = 2,
};

// The character sets the caller's terminal may speak, one row each. A new set is its
// enumerators here and in LineCharset, one row, and its coding in the line filter.
struct CharsetRow {
    std::string_view keyword;  // CHARSET's value
    CallerCharset setting;
    LineCharset line;
};

inline constexpr CharsetRow kCharsets[] = {
    {.keyword = "CP437", .setting = kCharsetCp437, .line = LineCharset::Cp437},
    {.keyword = "UTF8", .setting = kCharsetUtf8, .line = LineCharset::Utf8},
};

// The row of a CHARSET setting; the first row (CP437) for AUTO and anything no row has.
constexpr const CharsetRow& CharsetOfSetting(std::uint8_t setting) {
    for (const CharsetRow& row : kCharsets)
        if (row.setting == setting) return row;
    return kCharsets[0];
}

struct SessionTime {
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
};

struct DoorSession {
    std::uint8_t dropFileKind = kLocal;
    ShortString<255> dropFileDir;
    ShortString<30> userFirstName;
    ShortString<30> userLastName;
    std::int16_t minutesAllowed = 0;
    std::uint16_t maxMinutes = 999;
    std::int16_t minutesAdjust = 0;
    SessionTime startTime;
    // The same moment on the monotonic clock (MonotonicMs): elapsed time is measured from
    // here, so a clock set back or forward neither ends the session nor gives time back.
    std::uint64_t startClockMs = 0;
    std::uint8_t comPort = 0;
    std::int32_t callerBaud = 0;
    std::int32_t lockedBaud = 0;
    std::uint8_t node = 1;
    bool nodeSwitched = false;  // /N gave the node: no drop file replaces it
    bool useAlias = false;      // ALIAS: the caller's public name where the drop file has one
    bool localMode = false;
    std::uint8_t graphicsMode = 0;
    bool color1 = false;
    bool localColour = true;
    std::uint8_t statusForeground = 7;
    std::uint8_t statusBackground = 1;
    bool statusLineOn = true;
    bool localDisplayOff = false;
    bool networkTimeSlice = false;
    std::uint8_t forcedGraphics = 0;
    bool useFossil = false;
    bool useDigi = false;
    std::uint8_t charset = kCharsetCp437;  // CHARSET
    // The set the session speaks to the caller: CHARSET's, or with AUTO the one the
    // terminal answered as. Always CP437 in a local session.
    LineCharset callerCharset = LineCharset::Cp437;
    // INACTIVITY: a key wait with nothing from either keyboard for this long ends the
    // session (0: never).
    std::uint32_t inactivitySeconds = 300;
    std::uint16_t portBase[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    std::uint8_t portIrq[kComPorts] = {4, 3, 4, 3};
    ShortString<71> bbsName;
    ShortString<31> sysopFirstName;
    ShortString<31> sysopLastName;
    ShortString<255> pauseCode{"@PAUSE@"};
    ShortString<80> filterFile;     // FILTER: the word list, empty for none
    std::uint16_t limitMinutes = 0;  // LIMIT: one liner per author in that time, 0 none
};

// The one instance of the run.
extern DoorSession doorSession;

// Back to the values in force before anything is read (tests, and program start).
void DoorSessionReset();
// The record layer's reset (see platform/layer_reset.h).
void ResetRecordState();

inline constexpr std::string_view SessionBanner = "Murvane 1.0 - Tobrell Productions";
static_assert(SessionBanner.size() == 33);
