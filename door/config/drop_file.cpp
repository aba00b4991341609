#include "door/config/drop_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "console/console.h"
#include "door/config/config_text.h"
#include "door/config/control_file.h"
#include "door/config/drop_text.h"
#include "door/config/pcboard.h"
#include "platform/dos/files.h"
#include "platform/lines/line.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/letter_case.h"

std::string DropFileName(std::uint8_t kind, int node) {
    const DropKindRow* row = FindDropKind(kind);
    if (row == nullptr) return {};
    std::string name(row->fileName);
    const std::size_t mark = name.find('#');
    // Only the first mark is replaced: DORINFO#.DEF for node 12 becomes DORINFOC.DEF.
    if (mark != std::string::npos) name.replace(mark, 1, NodeSuffix(node));
    return name;
}

std::string DropFilePath(const DoorSession& session) {
    // Nothing is put between the two parts, so dropFileDir has to end with its own separator.
    return std::string(session.dropFileDir.View()) + DropFileName(session.dropFileKind, session.node);
}

std::vector<std::string> ReadDropLines(const DoorSession& session, std::string_view notice,
                                       std::string_view failure, int lineCount,
                                       std::string_view fileName) {
    if (!notice.empty()) {
        ConsoleWriteText(notice);
        ConsoleLineEnd();
    }
    const std::string path = fileName.empty() ? DropFilePath(session)
                                              : std::string(session.dropFileDir.View()) + std::string(fileName);
    TextFile file;
    if (!TextOpen(file, path)) FatalError(failure, "looked for " + FullDosPath(path));
    std::vector<std::string> lines(static_cast<std::size_t>(lineCount));
    for (std::string& line : lines) TextReadLine(file, line);
    TextClose(file);
    return lines;
}

std::uint8_t LowByte(std::string_view text) { return static_cast<std::uint8_t>(NumberValue(text)); }

std::int16_t LowWord(std::string_view text) {
    // Numbers past 16 bits wrap: 40000 becomes -25536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(NumberValue(text)));
}

void SplitName(std::string_view text, std::string& firstName, std::string& lastName) {
    firstName.clear();
    lastName.clear();
    bool firstComplete = false;
    for (const char c : text) {
        if (c == ' ') firstComplete = true;
        else (firstComplete ? lastName : firstName).push_back(c);
    }
}

std::string NodeSuffix(int node) {
    if (node >= 10 && node <= 35) return std::string(1, static_cast<char>('A' + node - 10));
    return std::to_string(node);
}

std::int16_t MinutesOfSecondsText(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // A comma is a decimal mark too ("3600,00" where the locale says so).
    const std::size_t dot = text.find_first_of(".,");
    if (dot != std::string_view::npos) {
        if (text.substr(dot + 1).find_first_not_of("0123456789") != std::string_view::npos) return 0;
        text = text.substr(0, dot);
    }
    const std::int32_t seconds = NumberValue(text);
    if (seconds <= 0) return 0;
    // The cap comes before the narrowing, which would otherwise wrap. The division drops the
    // remainder, so 119 seconds give 1 minute.
    return static_cast<std::int16_t>(std::min<std::int32_t>(seconds / 60, INT16_MAX));
}

void SetMaintenanceCaller(DoorSession& s) {
    s.localMode = true;
    s.userFirstName = "SYSTEM";
    s.userLastName = "MAINTENANCE";
    s.minutesAllowed = 120;
    s.graphicsMode = kAnsi;
}

namespace {
// What a line without a speed of its own (a socket) is said to run at.
constexpr std::int32_t kTryItSpeed = 38400;
}  // namespace

void SetLocalCaller(DoorSession& s) {
    const auto node = static_cast<std::int16_t>(static_cast<std::uint16_t>(NumberValue(ParamStr(1))));
    if (node > 0) s.node = static_cast<std::uint8_t>(node);
    s.localMode = true;
    s.userFirstName = "Local";
    s.graphicsMode = kAnsi;
    s.minutesAllowed = 120;
    // A caller's line given by a wiring option makes the session without a drop file a
    // remote one on it, the sysop's way to try the door as a caller sees it
    // (murvane /L --com1=listen:2323).
    for (int com = 1; com <= kComPorts; ++com) {
        if (!ComWired(com)) continue;
        s.localMode = false;
        s.comPort = static_cast<std::uint8_t>(com);
        s.callerBaud = kTryItSpeed;
        break;
    }
}

namespace {

// No default for read: a row without one is a missing-initializer warning. (Whether it
// is null cannot be asked when compiling: a sanitizer build makes the readers' addresses
// no constants.)
struct DropKindReader {
    DropFileKind kind;
    void (*read)(DoorSession& session);
};

// The reader of each row of kDropKinds, row for row.
constexpr DropKindReader kDropKindReaders[] = {
    {.kind = kDoorSys, .read = ReadDoorSys},
    {.kind = kDorinfo1, .read = ReadDorinfo},
    {.kind = kRbbs, .read = ReadDorinfo},
    {.kind = kQuick, .read = ReadDorinfo},
    {.kind = kPcb14, .read = ReadPcboard14},
    {.kind = kPcb15, .read = ReadPcboard15},
    {.kind = kPhoenix, .read = ReadInfoBbs},
    {.kind = kSpitfire, .read = ReadSfdoorsDat},
    {.kind = kWwiv, .read = ReadChainTxt},
    {.kind = kTribbs, .read = ReadTribbsSys},
    {.kind = kTwoAm, .read = ReadJumperDat},
    {.kind = kLocal, .read = SetLocalCaller},
    {.kind = kDoor32, .read = ReadDoor32Sys},
    {.kind = kPcb12, .read = ReadPcboard12},
    {.kind = kMaintenance, .read = SetMaintenanceCaller},
};

constexpr bool ReadersFollowTheKinds() {
    if (std::size(kDropKindReaders) != std::size(kDropKinds)) return false;
    for (std::size_t i = 0; i < std::size(kDropKinds); ++i)
        if (kDropKindReaders[i].kind != kDropKinds[i].kind) return false;
    return true;
}
static_assert(ReadersFollowTheKinds(), "one reader for each row of kDropKinds, in its order");

}  // namespace

// A name from a drop file is text: a control byte, ESC or DEL in it would go as it is to
// the screen of every caller who reads the wall. Each becomes a ".", as a typed one does
// in the door's line input.
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) c = '.';
    }
    return out;
}

void ReadDropFile(DoorSession& s) {
    s.callerBaud = 0;
    for (const DropKindReader& reader : kDropKindReaders)
        if (reader.kind == s.dropFileKind) reader.read(s);
    s.userFirstName = UpperText(Printable(s.userFirstName.View()));
    s.userLastName = UpperText(Printable(s.userLastName.View()));
    s.sysopFirstName = Printable(s.sysopFirstName.View());
    s.sysopLastName = Printable(s.sysopLastName.View());
    s.bbsName = Printable(s.bbsName.View());
    if (s.minutesAllowed > static_cast<int>(s.maxMinutes))
        s.minutesAllowed = static_cast<std::int16_t>(s.maxMinutes);
}
