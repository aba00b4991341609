/*
 * Carries out the wall verbs of the command line in two passes. During the option walk
 * TakeWallVerbOption only notes the verb in wallVerbState; RunWallVerb then reads the whole line
 * again, checks that its parts go together and calls the function for that verb. A verb that
 * changes the wall first asks LinerStoreProblem, then makes its change through the store's
 * functions and reports success only for StoreChange::Made. Text is turned from UTF-8 to code page
 * 437 on its way in and back on its way out.
 */
#include "editor/wall_verbs.h"

#include <vector>

#include "common/colour_codes.h"
#include "common/door_log.h"
#include "common/liner_sources.h"
#include "common/record_files.h"
#include "common/records.h"
#include "console/cp437.h"
#include "platform/dos/file_probe.h"
#include "platform/dos/files.h"
#include "platform/lines/utf8.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/standard_streams.h"

WallVerbState wallVerbState;

void WallVerbReset() { wallVerbState = WallVerbState{}; }

namespace {

constexpr std::string_view kList = "--list";
constexpr std::string_view kRemove = "--remove";
constexpr std::string_view kClear = "--clear";
constexpr std::string_view kAdd = "--add";
constexpr std::string_view kAuthor = "--author";
constexpr std::string_view kSysopAuthor = "SYSOP";
constexpr std::size_t kLinerColumns = 50;

// Returns the exit code along with writing the message, so a caller can refuse in a single return
// statement.
int Refuse(std::string_view text) {
    WriteStandardError("kestrim: " + std::string(text));
    return 1;
}

// Why a change of the store was not made, for a refusal.
std::string WhyUnchanged(StoreChange change, const std::string& why) {
    // Callers ask only after finding that the change is not Made, so the empty text at the end
    // does not reach a message. The caller's why is used for NotWritten alone.
    switch (change) {
        case StoreChange::Busy: return "LINERS.DAT stayed locked by another program";
        case StoreChange::NoRegularFile: return "LINERS.DAT is no regular file";
        case StoreChange::NotWritten: return "LINERS.DAT could not be written (" + why + ")";
        case StoreChange::Made: break;
    }
    return {};
}

// The slot number of a parameter: digits only, 1 to 15; 0 when it is none.
int SlotNumber(std::string_view text) {
    // Two characters at most keep the sum below 100, so it cannot overflow. "15" goes 1, then 15;
    // "07" gives 7; "16" is above kWallSlots and gives 0, as "0" itself does.
    if (text.empty() || text.size() > 2) return 0;
    int slot = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        slot = slot * 10 + (c - '0');
    }
    return slot <= kWallSlots ? slot : 0;
}

// The verb's parameters as the sysop typed them: the verbs, and the words that are no
// option (the slot number of --remove, or a stray word).
struct VerbLine {
    // Holds one entry per occurrence, so the same verb given twice also counts as two.
    std::vector<std::string> verbs;
    std::vector<std::string> words;
    std::string slotText;
    // Tells a missing value from an empty one: "--remove" alone leaves it false, "--remove=" sets
    // it with an empty slotText.
    bool slotGiven = false;
    std::string addText;
    bool addGiven = false;
    std::string author;
    bool authorGiven = false;
};

// "--name VALUE" or "--name=VALUE": true when p is the option, with its value taken.
bool TakeValued(std::string_view name, const std::string& p, int& i, std::string& value, bool& given) {
    // Moves i onto the value it takes, so the caller's loop does not meet that value again as a
    // parameter. When the name is the last parameter the result is still true but given stays as
    // it was, which lets RunWallVerb say what is missing. An option given twice keeps its later
    // value.
    if (p == name) {
        if (i < ParamCount()) {
            value = ParamStr(++i);
            given = true;
        }
        return true;
    }
    // The "=" is part of the comparison, so a longer name that merely begins the same does not
    // match. For "--add=Hi" the value starts at 5 + 1 = 6.
    if (p.starts_with(std::string(name) + "=")) {
        value = p.substr(name.size() + 1);
        given = true;
        return true;
    }
    return false;
}

// Other options that begin with "--" are passed over here without a message, since the option walk
// has already dealt with them.
VerbLine ReadVerbLine() {
    VerbLine line;
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string p = ParamStr(i);
        if (TakeValued(kAdd, p, i, line.addText, line.addGiven)) {
            line.verbs.push_back(std::string(kAdd));
        } else if (TakeValued(kAuthor, p, i, line.author, line.authorGiven)) {
        } else if (p == kList || p == kRemove || p == kClear) {
            line.verbs.push_back(p);
            // A following option is not taken as the slot: "--remove --list" records two verbs and
            // is refused for that. "-3" is taken, and SlotNumber then turns it down.
            if (p == kRemove && i < ParamCount() && !ParamStr(i + 1).starts_with("--")) {
                line.slotText = ParamStr(++i);
                line.slotGiven = true;
            }
        } else if (p.starts_with(std::string(kRemove) + "=")) {
            line.verbs.push_back(std::string(kRemove));
            line.slotText = p.substr(kRemove.size() + 1);
            line.slotGiven = true;
        } else if (!p.starts_with("--")) {
            // In "--remove 3 4" the 3 is already used up and the 4 lands here, which makes
            // RunWallVerb refuse the line.
            line.words.push_back(p);
        }
    }
    return line;
}

std::string Visible(std::string_view text) { return Cp437ToUtf8(StripColourCodes(text)); }

std::string TrimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Pads while the text is still in code page 437, where one byte is one column; in UTF-8 a
// character can take several bytes and the authors would no longer line up. The number takes 4
// columns (" 3  " or "12  "), so with 50 for the liner and 2 blanks the author starts at column
// 57. A longer liner is not cut.
std::string ListLine(int slot, std::string_view liner, std::string_view author,
                     const std::string& board, const std::string& date) {
    std::string visible = StripColourCodes(liner);
    if (visible.size() < kLinerColumns) visible.resize(kLinerColumns, ' ');
    std::string line = (slot < 10 ? " " : "") + std::to_string(slot) + "  ";
    line += Cp437ToUtf8(visible) + "  " + Visible(author);
    if (!board.empty()) line += "  (" + Cp437ToUtf8(board) + ", " + date + ")";
    return TrimmedRight(line) + "\n";
}

// A run-time error (a read or write that fails) goes to standard error once, as the
// program ends; there is no screen to show it.
void ReportRunErrors() {
    SetRunErrorWriter([](const char* text) { NoteOnStderr(text); });
}

int ListWall() {
    // The changing verbs pass true here; listing passes false because it needs no write access.
    if (const std::string problem = LinerStoreProblem(false); !problem.empty()) return Refuse(problem);
    ReportRunErrors();
    LinerStore store;
    LoadLinerStore(store);
    const SlotSources sources = SourcesOfSlots(store);
    // The whole list is collected first, so it goes out in a single write whose failure can turn
    // into exit code 1.
    std::string out;
    for (int k = 0; k < kWallSlots; ++k)
        out += ListLine(k + 1, store.liners[k].View(), store.authors[k].View(), sources.board[k],
                        sources.date[k]);
    if (!WriteStandardOutput(out)) return Refuse("the wall could not be written to standard output");
    return 0;
}

// Expects a slot that SlotNumber has accepted. The texts printed are those RemoveLiner hands back
// from the change itself, not from an earlier read that another program could have made stale.
int RemoveSlot(int slot) {
    if (const std::string problem = LinerStoreProblem(true); !problem.empty())
        return Refuse(problem + "; nothing was removed");
    ReportRunErrors();
    std::string liner, author;
    std::string why;
    const StoreChange change = RemoveLiner(slot, liner, author, &why);
    if (change != StoreChange::Made) return Refuse(WhyUnchanged(change, why) + "; nothing was removed");
    std::string out = "Removed slot " + std::to_string(slot) + ": ";
    out += EntryEmpty(liner, author) ? "(an empty slot)"
                                     : TrimmedRight(Visible(liner)) + " - " + TrimmedRight(Visible(author));
    WriteStandardOutput(out + "\n");
    return 0;
}

// A text typed at the shell, UTF-8, as the wall stores it: each character in code page
// 437, "?" for one that it has not and for a byte that is no UTF-8.
std::string Cp437OfUtf8(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4
        // is 14, so 3. A continuation byte such as 0xA9 fits no case and gives 0.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        char32_t u = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        // Checked before the loop reads ahead, so a character cut off at the end of the text is
        // not read past it.
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            // Each further byte adds 6 bits: 0xC3 0xA9 starts with 3, then 3 * 64 + 0x29 = 0xE9,
            // the letter é.
            u = (u << 6) | (next & 0x3F);
        }
        std::uint8_t c = 0;
        out += whole && UnicodeToCp437(u, c) ? static_cast<char>(c) : '?';
        // After a broken sequence only one byte is skipped, so a good character right behind it is
        // still found. A whole character without a place in code page 437 gives one "?" for all
        // its bytes.
        i += whole ? length : 1;
    }
    return out;
}

// kestrim's lines in the door's log go where the door's go.
void UseDoorsLog() {
    TextFile file;
    if (!TextOpen(file, "MURVANE.DAT")) return;
    std::string line;
    while (TextReadLine(file, line)) {
        const std::size_t first = line.find_first_not_of(' ');
        // Blank lines and lines whose first character is ";" hold no setting.
        if (first == std::string::npos || line[first] == ';') continue;
        const std::size_t end = line.find(' ', first);
        std::string key = line.substr(first, end == std::string::npos ? std::string::npos : end - first);
        // Raised to capitals so that "log" and "Log" match as well.
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (key != "LOG" || end == std::string::npos) continue;
        std::string value = line.substr(end);
        value.erase(0, value.find_first_not_of(' '));
        // For a value of blanks alone the search finds nothing and its result plus 1 wraps to 0,
        // so the value is simply empty.
        value.erase(value.find_last_not_of(' ') + 1);
        SetLogFile(value);
    }
    TextClose(file);
    SetLogSession("-", "kestrim");
}

int ClearWall() {
    if (const std::string problem = LinerStoreProblem(true); !problem.empty()) return Refuse(problem);
    ReportRunErrors();
    std::string why;
    // Replaces the store inside the change function, so the defaults go in under the store's lock.
    const StoreChange change = ChangeLinerStore([](LinerStore& store) { store = DefaultLinerStore(); }, &why);
    if (change != StoreChange::Made) return Refuse(WhyUnchanged(change, why) + "; nothing was cleared");
    // Follows the test for Made, so a refused clear is not logged, and precedes LogEvent, which
    // needs the log file chosen.
    UseDoorsLog();
    LogEvent("cleared", "");
    WriteStandardOutput("The wall is cleared.\n");
    return 0;
}

int AddSysopLiner(const std::string& text, const std::string& author) {
    const std::string liner = Cp437OfUtf8(text);
    const std::string by = Cp437OfUtf8(author);
    // Tested without colour codes, since a text made up of codes alone would show nothing on the
    // wall.
    if (StripColourCodes(liner).empty()) return Refuse("--add needs the text of a liner");
    if (StripColourCodes(by).empty()) return Refuse("--author needs a name");
    if (const std::string problem = LinerStoreProblem(true); !problem.empty()) return Refuse(problem);
    ReportRunErrors();
    WallSettings settings = DefaultWallSettings();
    // Without a settings file the default colours serve, so a liner can be added before the editor
    // has ever saved.
    if (FileFound(kSettingsFileName)) LoadWallSettings(settings);
    std::string why;
    const StoreChange change = AddLiner(settings, liner, by, &why);
    if (change != StoreChange::Made) return Refuse(WhyUnchanged(change, why) + "; nothing was added");
    UseDoorsLog();
    LogLiner(kWallSlots, StripColourCodes(by), StripColourCodes(liner));
    // Cut before the conversion, where a byte is a character; cutting the UTF-8 form could split
    // one.
    WriteStandardOutput("Added to slot 15: " + Visible(liner.substr(0, 50)) + " - " + Visible(by.substr(0, 15)) + "\n");
    return 0;
}

}  // namespace

// Recognises the option without reading its value. A later verb overwrites an earlier one, which
// does no harm because RunWallVerb counts the verbs and refuses more than one.
bool TakeWallVerbOption(std::string_view option, std::string& error) {
    (void)error;
    if (option == kList) {
        wallVerbState.verb = WallVerbState::Verb::List;
        return true;
    }
    if (option == kRemove || option.starts_with(std::string(kRemove) + "=")) {
        wallVerbState.verb = WallVerbState::Verb::Remove;
        return true;
    }
    if (option == kClear) {
        wallVerbState.verb = WallVerbState::Verb::Clear;
        return true;
    }
    if (option == kAdd || option.starts_with(std::string(kAdd) + "=")) {
        wallVerbState.verb = WallVerbState::Verb::Add;
        return true;
    }
    // The author goes with --add, which RunWallVerb checks.
    if (option == kAuthor || option.starts_with(std::string(kAuthor) + "=")) {
        // Sets the verb only when none is noted, so "--list --author X" stays List and is refused
        // for the author. "--author X" alone becomes Add and is refused for its missing text.
        if (wallVerbState.verb == WallVerbState::Verb::None) wallVerbState.verb = WallVerbState::Verb::Add;
        return true;
    }
    return false;
}

int RunWallVerb() {
    const VerbLine line = ReadVerbLine();
    // Comes before the verb is acted on, because with two verbs wallVerbState holds just the last.
    if (line.verbs.size() > 1) return Refuse("one of --list, --remove, --clear and --add at a time");
    if (!line.words.empty()) return Refuse("unexpected parameter \"" + line.words.front() + "\"");
    const bool adding = wallVerbState.verb == WallVerbState::Verb::Add;
    if (line.authorGiven && !adding) return Refuse("--author goes with --add");
    if (wallVerbState.verb == WallVerbState::Verb::List) return ListWall();
    if (wallVerbState.verb == WallVerbState::Verb::Clear) return ClearWall();
    if (adding) {
        if (!line.addGiven) return Refuse("--add needs the text of a liner: --add \"TEXT\" [--author NAME]");
        // The default author stands in only when the option is absent; "--author=" passes an empty
        // name, which AddSysopLiner refuses.
        return AddSysopLiner(line.addText, line.authorGiven ? line.author : std::string(kSysopAuthor));
    }
    // List, Clear and Add have returned by now and main calls this only with a verb set, so what
    // remains is Remove.
    if (!line.slotGiven) return Refuse("--remove needs the number of a slot, 1 to 15 (see --list)");
    const int slot = SlotNumber(line.slotText);
    if (slot == 0)
        return Refuse("no slot \"" + line.slotText + "\": a slot is a number from 1 to 15 (see --list)");
    return RemoveSlot(slot);
}
