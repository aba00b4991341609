#include "editor/wall_verbs.h"

#include <vector>

#include "common/colour_codes.h"
#include "common/liner_sources.h"
#include "common/record_files.h"
#include "common/records.h"
#include "console/cp437.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/standard_streams.h"

WallVerbState wallVerbState;

void WallVerbReset() { wallVerbState = WallVerbState{}; }

namespace {

constexpr std::string_view kList = "--list";
constexpr std::string_view kRemove = "--remove";
constexpr std::size_t kLinerColumns = 50;

int Refuse(std::string_view text) {
    WriteStandardError("kestrim: " + std::string(text));
    return 1;
}

// The slot number of a parameter: digits only, 1 to 15; 0 when it is none.
int SlotNumber(std::string_view text) {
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
    std::vector<std::string> verbs;
    std::vector<std::string> words;
    std::string slotText;
    bool slotGiven = false;
};

VerbLine ReadVerbLine() {
    VerbLine line;
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string p = ParamStr(i);
        if (p == kList || p == kRemove) {
            line.verbs.push_back(p);
            if (p == kRemove && i < ParamCount() && !ParamStr(i + 1).starts_with("--")) {
                line.slotText = ParamStr(++i);
                line.slotGiven = true;
            }
        } else if (p.starts_with(std::string(kRemove) + "=")) {
            line.verbs.push_back(std::string(kRemove));
            line.slotText = p.substr(kRemove.size() + 1);
            line.slotGiven = true;
        } else if (!p.starts_with("--")) {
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
    if (const std::string problem = LinerStoreProblem(false); !problem.empty()) return Refuse(problem);
    ReportRunErrors();
    LinerStore store;
    LoadLinerStore(store);
    const SlotSources sources = SourcesOfSlots(store);
    std::string out;
    for (int k = 0; k < kWallSlots; ++k)
        out += ListLine(k + 1, store.liners[k].View(), store.authors[k].View(), sources.board[k],
                        sources.date[k]);
    if (!WriteStandardOutput(out)) return Refuse("the wall could not be written to standard output");
    return 0;
}

int RemoveSlot(int slot) {
    if (const std::string problem = LinerStoreProblem(true); !problem.empty())
        return Refuse(problem + "; nothing was removed");
    ReportRunErrors();
    std::string liner, author;
    const StoreChange change = RemoveLiner(slot, liner, author);
    if (change == StoreChange::Busy) return Refuse("LINERS.DAT stayed locked by another program; nothing was removed");
    if (change == StoreChange::NoRegularFile) return Refuse("LINERS.DAT is no regular file; nothing was removed");
    std::string out = "Removed slot " + std::to_string(slot) + ": ";
    out += EntryEmpty(liner, author) ? "(an empty slot)"
                                     : TrimmedRight(Visible(liner)) + " - " + TrimmedRight(Visible(author));
    WriteStandardOutput(out + "\n");
    return 0;
}

}  // namespace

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
    return false;
}

int RunWallVerb() {
    const VerbLine line = ReadVerbLine();
    if (line.verbs.size() > 1) return Refuse("one of --list and --remove at a time");
    if (!line.words.empty()) return Refuse("unexpected parameter \"" + line.words.front() + "\"");
    if (wallVerbState.verb == WallVerbState::Verb::List) return ListWall();
    if (!line.slotGiven) return Refuse("--remove needs the number of a slot, 1 to 15 (see --list)");
    const int slot = SlotNumber(line.slotText);
    if (slot == 0)
        return Refuse("no slot \"" + line.slotText + "\": a slot is a number from 1 to 15 (see --list)");
    return RemoveSlot(slot);
}
