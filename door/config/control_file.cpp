/*
 * Builds a session's settings in layers: built-in start values, then the command line, then the
 * control file read line by line. Each line goes first to the inter-BBS settings and then to this
 * code's own key table, which can reject it and so end the reading. Values land in the session
 * record, but some settings are shared state outside it: the log file, commState and ibbsSettings.
 * The /L, /F and /H choice is held back in a CommandLineChoice until the file has been accepted.
 */
#include "door/config/control_file.h"

#include "common/door_log.h"
#include "common/number_text.h"
#include "common/record_files.h"
#include "common/records.h"
#include "door/comm/port.h"
#include "door/config/ibbs_settings.h"
#include "platform/dos/files.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/letter_case.h"

namespace {

// Longest key or value kept from a line; FILTER and LOG take the rest of their line uncut.
constexpr std::size_t kMaxValue = 80;
constexpr std::size_t kMaxControlName = 79;
constexpr std::uint32_t kDefaultInactivitySeconds = 300;

// Must run before the command line is parsed, or it would wipe out what /B, /V and /W set. The
// node, COM port, port table and status colours are not touched here and keep what the session
// already holds.
void SetStartValues(DoorSession& s) {
    s.dropFileKind = kLocal;
    s.maxMinutes = 999;
    s.sysopFirstName = "KADRO";
    s.sysopLastName = "VESTIN";
    s.bbsName = "The Quillmarsh BBS";
    s.pauseCode = "@PAUSE@";
    s.localColour = true;
    s.statusLineOn = true;
    s.color1 = false;
    s.localDisplayOff = false;
    s.networkTimeSlice = false;
    s.useFossil = false;
    s.useDigi = false;
    s.lockedBaud = 0;
    s.useAlias = false;
    s.charset = kCharsetCp437;
    s.inactivitySeconds = kDefaultInactivitySeconds;
    s.filterFile = "";
    s.limitMinutes = 0;
}

void ReadDropFileDir(DoorSession& s) {
    WallSettings settings{};
    LoadWallSettings(settings);
    // Stored as it stands: DropFilePath joins the file name directly behind it, so the separator
    // must already be at its end.
    s.dropFileDir = settings.dropFilePath.View();
}

// The letter and its argument arrive upper-cased. A repeated switch overwrites the earlier one, so
// of /L, /F and /H the last one given decides the start mode.
void ApplySwitch(char letter, const std::string& arg, DoorSession& s, CommandLineChoice& choice) {
    switch (letter) {
        case 'B': s.lockedBaud = NumberValue(arg); break;
        case 'C': s.comPort = static_cast<std::uint8_t>(NumberValue(arg)); break;
        case 'F':
        case 'H': choice.startMode = StartMode::Maintenance; break;
        case 'L': choice.startMode = StartMode::Local; break;
        case 'M': choice.controlSuffix = arg.substr(0, 2); break;
        case 'N':
            // Only the low 8 bits are kept: /N300 gives node 44.
            s.node = static_cast<std::uint8_t>(NumberValue(arg));
            s.nodeSwitched = true;
            break;
        case 'P': s.dropFileDir = (!arg.empty() && arg.back() == '\\') ? arg : arg + "\\"; break;
        case 'R': s.forcedGraphics = 4; break;
        case 'V': s.localDisplayOff = true; break;
        case 'W': s.networkTimeSlice = true; break;
        default: break;
    }
}

constexpr std::string_view kHexDigits = "0123456789ABCDEFabcdef";
constexpr std::string_view kDecimalDigits = "0123456789";

// The value has a number's form (a sign, then digits) and yet is no number of low to
// high as read from text (too long for 32 bits, or beyond the range).
bool NumberOutside(std::string_view value, std::string_view digits, std::string_view text, std::int32_t low,
                   std::int32_t high) {
    // The value's form is judged apart from the text that is converted, because a hexadecimal
    // address is converted with "$" in front. As an address, 3F8 reads as 1016 and passes, while
    // 12F80 reads as 77696 and is outside.
    std::string_view body = value;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    // An empty value or one with a foreign character is not called outside; the caller then stores
    // whatever NumberValue makes of it.
    if (body.empty() || body.find_first_not_of(digits) != std::string_view::npos) return false;
    std::int32_t number = 0;
    return !ReadNumber(text, number) || number < low || number > high;
}

// One line of the control file; false when its value is invalid, which ends the reading
// (why then says what was wrong, where the plain message would not).
bool ApplyControlLine(std::string_view line, DoorSession& s, std::string& why) {
    if (CountWords(line) == 0) return true;
    const std::string key = NthWord(line, 1).substr(0, kMaxValue);
    const std::string value1 = NthWord(line, 2).substr(0, kMaxValue);
    const std::string value2 = NthWord(line, 3).substr(0, kMaxValue);
    const std::string rest = LineRest(line).substr(0, kMaxValue);

    if (key == "SYSOPFIRST") {
        s.sysopFirstName = rest;
    } else if (key == "SYSOPLAST") {
        s.sysopLastName = rest;
    } else if (key == "BBSNAME") {
        s.bbsName = rest;
    } else if (key == "BBSTYPE") {
        const DropKindRow* row = FindDropKeyword(value1);
        if (row == nullptr) return false;
        s.dropFileKind = row->kind;
    } else if (key == "STATUS") {
        if (value1 == "ON") s.statusLineOn = true;
        else if (value1 == "OFF") s.statusLineOn = false;
        else return false;
    } else if (key == "DIGI") {
        s.useDigi = true;
    } else if (key == "FOSSIL") {
        s.useFossil = true;
    } else if (key == "XFOSSIL") {
        s.useFossil = true;
        commState.fossilNoInit = true;
    } else if (key == "LOCKBAUD") {
        s.lockedBaud = NumberValue(value1);
    } else if (key.size() == 5 && key.starts_with("PORT") && key[4] >= '1' && key[4] <= '4') {
        // PORT1 to PORT4 fill entries 0 to 3 of the port table.
        const int k = key[4] - '1';
        // A value written as a number must be one a PC port can have: cut to its low bits
        // it would name another port or no IRQ at all, and the driver would fail on it
        // without a word. What is no number at all reads as 0, as every value does.
        const std::string address = "$" + value1;
        if (NumberOutside(value1, kHexDigits, address, 0, 0xFFFF)) {
            why = key + " " + value1 + ": the address must be 0 to FFFF (hexadecimal)";
            return false;
        }
        // An IRQ of 260 would be cut to 4, a valid IRQ of some other port. Both checks come before
        // either store, so a rejected line leaves the port's entry as it was.
        if (NumberOutside(value2, kDecimalDigits, value2, 1, 15)) {
            why = key + " " + value1 + " " + value2 + ": the IRQ must be 1 to 15";
            return false;
        }
        s.portBase[k] = static_cast<std::uint16_t>(NumberValue(address));
        s.portIrq[k] = static_cast<std::uint8_t>(NumberValue(value2));
    } else if (key == "STATFORE") {
        s.statusForeground = static_cast<std::uint8_t>(NumberValue(value1));
    } else if (key == "STATBACK") {
        s.statusBackground = static_cast<std::uint8_t>(NumberValue(value1));
    } else if (key == "MAXTIME") {
        s.maxMinutes = static_cast<std::uint16_t>(NumberValue(value1));
    } else if (key == "COLOR") {
        s.localColour = true;
    } else if (key == "MONO") {
        s.localColour = false;
    } else if (key == "COLOR1") {
        // Separate from COLOR: ReadDorinfo adds 1 to the graphics mode when this is set, so a
        // drop-file value of 1 becomes 3 instead of 2.
        s.color1 = true;
    } else if (key == "COMPORT") {
        // A starting value only for some drop-file kinds: ReadDorinfo replaces it with the digit
        // of the COM line.
        s.comPort = static_cast<std::uint8_t>(NumberValue(value1));
    } else if (key == "ALIAS") {
        s.useAlias = true;
    } else if (key == "PAUSECODE") {
        s.pauseCode = rest;
    } else if (key == "FILTER") {
        s.filterFile = LineRest(line);
    } else if (key == "LIMIT") {
        s.limitMinutes = static_cast<std::uint16_t>(NumberValue(value1));
    } else if (key == "LOG") {
        SetLogFile(LineRest(line));
    } else if (key == "CHARSET") {
        const CharsetRow* named = nullptr;
        for (const CharsetRow& row : kCharsets)
            if (value1 == row.keyword) named = &row;
        if (named != nullptr) s.charset = named->setting;
        else if (value1 == "AUTO") s.charset = kCharsetAuto;
        else return false;
    } else if (key == "INACTIVITY") {
        // Lenient like every number here: what is no count of seconds turns the limit off.
        const std::int32_t seconds = NumberValue(value1);
        s.inactivitySeconds = seconds > 0 ? static_cast<std::uint32_t>(seconds) : 0;
    }
    // An unknown key counts as valid and changes nothing here, so keys meant for ApplyIbbsLine can
    // stand in the same file.
    return true;
}

}  // namespace

void ParseCommandLine(DoorSession& session, CommandLineChoice& choice) {
    choice.startMode = StartMode::Keep;
    session.dropFileDir = "";
    ReadDropFileDir(session);
    choice.controlSuffix.clear();
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string parameter = UpperText(ParamStr(i));
        // Parameters without a slash are passed over, such as the plain node number that
        // SetLocalCaller reads from the first one.
        if (parameter.size() < 2 || parameter[0] != '/') continue;
        ApplySwitch(parameter[1], parameter.substr(2), session, choice);
    }
}

std::string AddNameSuffix(std::string_view fileName, std::string_view suffix) {
    const std::string_view name = fileName.substr(0, kMaxControlName);
    const std::size_t separator = name.find_last_of("\\/:");
    const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    std::size_t dot = name.rfind('.');
    // A dot before the last separator belongs to a directory, not to an extension:
    // C:\DOOR.V1\MURVANE with suffix 2 becomes C:\DOOR.V1\MURVANE2.
    if (dot == std::string_view::npos || dot < nameStart) dot = name.size();
    std::string result(name.substr(0, dot));
    result += suffix;
    result += name.substr(dot);
    return result;
}

void ReadControlFile(std::string_view controlFileName, DoorSession& session) {
    SetStartValues(session);
    CommandLineChoice choice;
    ParseCommandLine(session, choice);
    const std::string fileName = AddNameSuffix(controlFileName, choice.controlSuffix);

    TextFile file;
    // The fallback is tried under its fixed name, without the /M suffix.
    if (!TextOpen(file, fileName) && !TextOpen(file, "vantor.ctl")) {
        ShowError("Configuration file, " + fileName + ", is missing!");
        // Reading from a file that never opened: the run time's report, as on DOS.
        RunError(kFileNotOpen);
    }
    std::string line;
    std::string why;
    bool valid = true;
    int lineNumber = 0;
    std::string invalidLine;
    // Reset before the first line, so nothing from an earlier reading remains.
    ibbsSettings = IbbsSettings{};
    // Testing valid first keeps a further line from being consumed after a failure, so the LOG
    // search below starts right behind the rejected line.
    while (valid && TextReadLine(file, line)) {
        ++lineNumber;
        ApplyIbbsLine(line, ibbsSettings);
        valid = ApplyControlLine(line, session, why);
        if (!valid) invalidLine = fileName + " line " + std::to_string(lineNumber) + ": " + line;
    }
    // The rest of the file is not applied, but where its log goes is read on, so that
    // the failure reaches the log the sysop named.
    while (!valid && TextReadLine(file, line))
        if (CountWords(line) > 0 && NthWord(line, 1) == "LOG") SetLogFile(LineRest(line));
    TextClose(file);
    FinishIbbsSettings(ibbsSettings);
    // Reported only now, since FatalError does not return: the file is closed and a later LOG line
    // has taken effect by this point.
    if (!valid) {
        if (!why.empty()) NoteOnStderr(fileName + ": " + why);
        FatalError("Invalid parameter", invalidLine);
    }

    // With Keep, the kind from BBSTYPE stands, or kLocal from the start values when the file has
    // no such line.
    switch (choice.startMode) {
        case StartMode::Local: session.dropFileKind = kLocal; break;
        case StartMode::Maintenance: session.dropFileKind = kMaintenance; break;
        case StartMode::Keep: break;
    }
}
