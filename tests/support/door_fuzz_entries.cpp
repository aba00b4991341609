/*
 * Turns one block of arbitrary bytes into a run of the door's own code and returns the first
 * broken rule as text. The ansi and records entries share process-wide state: the console,
 * doorSession, ansiState, the current directory and one private directory reused by later inputs.
 * They therefore enter that directory and start a fresh local session before calling the door, and
 * run the door's code under CatchHalt so that a halt becomes a value to judge. The caller_bytes
 * entry works on local objects alone. A table of names and functions at the end lets a caller pick
 * an entry.
 */
#include "door_fuzz_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/colour_codes.h"
#include "common/record_files.h"
#include "common/records.h"
#include "console/ansi.h"
#include "console/console.h"
#include "descriptor_window.h"
#include "console/cp437.h"
#include "door/session/caller_charset.h"
#include "door/session/display_file.h"
#include "door/session/door_colour.h"
#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "platform/lines/line_filter.h"
#include "platform/dos/files.h"
#include "platform/runtime/halt.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWindowRows = kScreenRows - 1;  // the status line keeps row 25
// The file is written under this full name but shown as "HEADER", so the two must be changed
// together.
constexpr std::string_view kHeaderFile = "HEADER.ANS";

// ---- The private directory ----

void WriteFile(const fs::path& path, std::string_view bytes) {
    // Binary mode keeps every byte as given, and truncation removes what a longer earlier input
    // left. The stream closes on return, so a reader started afterwards sees the whole file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file gives no value while an empty one gives an empty string; the length checks on
// LINERS.DAT depend on that difference.
std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Declared early because the clean-up needs the directory, and the directory's creation registers
// the clean-up.
const fs::path& WorkDirectory();

void RemoveWorkDirectory() {
    // The error code overload keeps a failed removal from throwing, which inside an exit handler
    // would terminate the process.
    std::error_code ignored;
    fs::remove_all(WorkDirectory(), ignored);
}

// In memory where there is a memory file system: the door flushes LINERS.DAT after every
// add, which on a disk would slow the fuzzer down to the disk's pace. The path is never
// destroyed, so the clean-up at exit can still use it.
const fs::path* MakeWorkDirectory() {
    const auto* path = new fs::path(MakeTempDirectory("murvane-door-fuzz", true));
    std::atexit(RemoveWorkDirectory);
    return path;
}

const fs::path& WorkDirectory() {
    static const fs::path* const directory = MakeWorkDirectory();
    return *directory;
}

// Runs the input's work in the private directory and goes back afterwards.
class InWorkDirectory {
public:
    // The door opens its files by bare name, so the current directory decides which files it
    // finds. Being an object, this restores the old directory on each early return too, and the
    // error code overloads keep the destructor from throwing.
    InWorkDirectory() : previous(fs::current_path(ignored)) { fs::current_path(WorkDirectory(), ignored); }
    ~InWorkDirectory() { fs::current_path(previous, ignored); }
    InWorkDirectory(const InWorkDirectory&) = delete;
    InWorkDirectory& operator=(const InWorkDirectory&) = delete;

private:
    // Must stay declared before `previous`: members are built in declaration order, and the call
    // that fills `previous` already writes to this one.
    std::error_code ignored;
    fs::path previous;
};

// ---- Open files ----

// A halt would have ended the process and with it every open file; here the process goes
// on, so what a halted reader left open is closed for it. Without a halt nothing may stay
// open.
std::string CloseWhatWasLeftOpen(const DescriptorWindow& before, bool halted) {
    // Looks at the same descriptor numbers as the earlier window, not at a new lowest free one,
    // which a leaked file would have shifted. With a first of 5, both windows cover 5 to 12.
    const DescriptorWindow after = LookAtDescriptors(before.first);
    std::string problem;
    for (int i = 0; i < DescriptorWindow::kSize; ++i) {
        // Descriptors that were open beforehand belong to the process or the fuzzer and are
        // neither reported nor closed.
        if (before.open[i] || !after.open[i]) continue;
        if (halted) close(before.first + i);
        else problem = "a file was left open";
    }
    return problem;
}

// ---- The screen ----

// The sysop's screen as the door sets it up: the headless console, the window of rows 1
// to 24, the interpreter at its start, a local session with an ANSI caller.
void StartLocalSession(std::uint8_t graphicsMode) {
    // The resets come first and the two session fields last, so that a reset cannot overwrite
    // them. The ANSI entry calls this before each of its two passes, which lets both start from
    // the same screen and interpreter state.
    ExitChainReset();
    ConsoleStartHeadless();
    ConsoleSetWindow(1, kWindowRows);
    AnsiStateReset();
    DoorSessionReset();
    OutputReset();
    InputReset();
    doorSession.localMode = true;
    doorSession.graphicsMode = graphicsMode;
}

// Cheap enough to run after each piece of text, unlike CheckScreen, which visits every cell. The
// window is checked first because the cursor limits below are those of rows 1 to 24.
std::string CheckCursor() {
    if (ConsoleWindowTop() != 1 || ConsoleWindowBottom() != kWindowRows) return "the window changed";
    const int x = ConsoleWhereX();
    const int y = ConsoleWhereY();
    if (x < 1 || x > kScreenColumns || y < 1 || y > kWindowRows)
        return "the cursor left the window (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return {};
}

std::string CheckScreen() {
    std::string problem = CheckCursor();
    if (!problem.empty()) return problem;
    // The current text colour may go up to 31, but a stored cell's foreground stops at 15 because
    // blink is a field of its own there.
    if (ConsoleTextColour() > 31 || ConsoleBackground() > 7) return "the current colours are invalid";
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const ConsoleCell cell = ConsoleCellAt(column, row);
            if (cell.foreground > 15 || cell.background > 7)
                return "an invalid colour at " + std::to_string(column) + "," + std::to_string(row);
            // The row below the window must stay blank in colour 7 on 0 without blink; any other
            // cell there means output or scrolling got past the window.
            if (row == kScreenRows && (cell.ch != ' ' || cell.foreground != 7 || cell.background != 0 || cell.blink))
                return "the status row was written at column " + std::to_string(column);
        }
    }
    const AnsiState& a = ansiState;
    if (a.ansiForeIndex > 7) return "the foreground index is above 7";
    if (a.ansiCollected.Size() > 255) return "the collected sequence outgrew its buffer";
    return {};
}

// What a stream of text leaves behind: the screen, the cursor and the interpreter's state.
// The current colour is left out: the display file sets the door's default colour at its
// end, which the direct writes do not.
struct Picture {
    // Row by row from the top left, so index kScreenColumns is column 1 of row 2. Difference turns
    // an index back into a position by the same rule.
    std::vector<ConsoleCell> cells;
    int x = 0;
    int y = 0;
    std::uint8_t background = 0;
    AnsiState ansi;
};

Picture TakePicture() {
    Picture p;
    for (int row = 1; row <= kScreenRows; ++row)
        for (int column = 1; column <= kScreenColumns; ++column) p.cells.push_back(ConsoleCellAt(column, row));
    p.x = ConsoleWhereX();
    p.y = ConsoleWhereY();
    p.background = ConsoleBackground();
    p.ansi = ansiState;
    return p;
}

bool SameCell(const ConsoleCell& a, const ConsoleCell& b) {
    return a.ch == b.ch && a.foreground == b.foreground && a.blink == b.blink && a.background == b.background;
}

// Compares field by field, so a field added to AnsiState goes unnoticed in the comparison until it
// is added here.
bool SameAnsiState(const AnsiState& a, const AnsiState& b) {
    return a.ansiReading == b.ansiReading &&
           a.ansiCollected == b.ansiCollected && a.ansiBold == b.ansiBold && a.ansiBlink == b.ansiBlink &&
           a.ansiForeIndex == b.ansiForeIndex && a.ansiSavedColumn == b.ansiSavedColumn &&
           a.ansiSavedRow == b.ansiSavedRow && a.resetSeen == b.resetSeen && a.anySeen == b.anySeen &&
           a.foreSeen == b.foreSeen && a.backSeen == b.backSeen;
}

// Names the first difference only. Cells come before the cursor and interpreter state because a
// position on the screen tells the most about where two runs parted.
std::string Difference(const Picture& a, const Picture& b) {
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
        if (!SameCell(a.cells[i], b.cells[i])) {
            const int column = static_cast<int>(i % kScreenColumns) + 1;
            const int row = static_cast<int>(i / kScreenColumns) + 1;
            return "cell " + std::to_string(column) + "," + std::to_string(row);
        }
    }
    if (a.x != b.x || a.y != b.y) return "the cursor";
    if (a.background != b.background) return "the background";
    if (!SameAnsiState(a.ansi, b.ansi)) return "the interpreter's state";
    return {};
}

// ---- ANSI ----

// Write sizes from the input's first byte: up to 1 + control % 64 bytes each, every other
// write (as the generator falls) byte by byte through AnsiWriteChar.
class Splitter {
public:
    // The sizes depend on the control byte alone, so a corpus file replays with the same splits.
    // Control 0 gives a longest piece of 1, 63 gives 64, and 200 gives 9, since 200 % 64 is 8. The
    // unsigned arithmetic wraps at 32 bits by design of the generator.
    explicit Splitter(std::uint8_t control) : state(control * 2654435761u + 1u), longest(1u + control % 64u) {}
    std::size_t NextSize() {
        Step();
        // The shift drops the low bits, which repeat after a short cycle in a generator of this
        // kind. The added 1 keeps the size above zero.
        return 1 + (state >> 8) % longest;
    }
    bool NextByBytes() {
        Step();
        return ((state >> 20) & 1u) != 0;
    }

private:
    void Step() { state = state * 1664525u + 1013904223u; }
    std::uint32_t state;
    std::uint32_t longest;
};

// Writes the text in the splitter's pieces, checking the cursor after each.
std::string WriteInPieces(std::string_view text, Splitter& splitter) {
    while (!text.empty()) {
        // A size is never zero, so each round shortens the text and the loop ends; the last piece
        // is cut to what remains. Empty text writes nothing and passes.
        const std::size_t n = std::min(splitter.NextSize(), text.size());
        const std::string_view piece = text.substr(0, n);
        if (splitter.NextByBytes()) {
            for (const char c : piece) AnsiWriteChar(static_cast<std::uint8_t>(c));
        } else {
            AnsiWriteText(piece);
        }
        text.remove_prefix(n);
        std::string problem = CheckCursor();
        if (!problem.empty()) return problem;
    }
    return {};
}

// ---- Records ----

class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    // Past the end the bytes read as zero, so an input too short for its header still decodes,
    // with empty parts.
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::size_t Word() {
        // The low byte is read in a statement of its own because C++ does not fix the order in
        // which the two sides of `|` are evaluated. The bytes 34h 12h give 1234h.
        const std::size_t low = Byte();
        return low | static_cast<std::size_t>(Byte()) << 8;
    }
    std::string Take(std::size_t n) {
        // `at` never passes `size`, so the subtraction cannot wrap. A length beyond the input
        // takes what is left, and the parts after it come out empty.
        n = std::min(n, size - at);
        std::string bytes(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return bytes;
    }
    std::string Rest() { return Take(size - at); }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

struct RecordsInput {
    std::uint8_t flags = 0;
    std::string linerFile;
    std::string settingsFile;
    std::string liner;
    std::string author;
};

// For example, 00 02 00 01 00 followed by "abcx", a LF and "y" gives no flags, a LINERS.DAT of
// "ab", a MURVANE.CFG of "c", the liner "x" and the author "y".
RecordsInput ReadRecordsInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    RecordsInput r;
    r.flags = in.Byte();
    const std::size_t linerBytes = in.Word();
    const std::size_t settingsBytes = in.Word();
    r.linerFile = in.Take(linerBytes);
    r.settingsFile = in.Take(settingsBytes);
    const std::string rest = in.Rest();
    // Only the first LF separates; later ones stay in the author. Without a LF the whole rest is
    // the liner and the author is empty.
    const std::size_t split = rest.find('\n');
    r.liner = rest.substr(0, split);
    if (split != std::string::npos) r.author = rest.substr(split + 1);
    // Done after the parts are cut out, so the flag changes the file's length without moving where
    // the next part begins. It lets a short input reach the code behind a successful load.
    if (r.flags & kWholeLinerRecord) r.linerFile.resize(sizeof(LinerStore), '\0');
    if (r.flags & kWholeSettingsRecord) r.settingsFile.resize(sizeof(WallSettings), '\0');
    return r;
}

// A text moved from `from` into the field that held `old`: the text arrives whole (cut to
// the field, never read past it) and the bytes behind it keep what `old` had there.
template <std::size_t N>
bool MovedText(const ShortString<N>& after, const ShortString<N>& from, const ShortString<N>& old) {
    // Moving "abc" into a field that held "hello" must leave length 3 and the bytes "abclo".
    // Comparing the visible text alone would miss a move that disturbed the bytes behind it.
    const std::size_t n = from.Size();
    return after.length == n && after.View() == from.View() &&
           std::memcmp(after.chars + n, old.chars + n, N - n) == 0;
}

template <std::size_t N>
std::string CheckNewEntry(const ShortString<N>& entry, std::string_view text, const char* what) {
    // The length byte is checked before View is used, so an overlong length is reported as such.
    if (entry.length > N) return std::string("the new ") + what + " is longer than its field";
    const std::string_view stored = entry.View();
    if (stored.size() < 2 || stored[0] != kColourCodeMark || LocalCodeColour(stored[1]) == 0)
        return std::string("the new ") + what + " does not begin with a colour code";
    // The colour code takes two bytes of the field, so N - 2 remain for the text: in a field of
    // 10, a 12-byte text must keep exactly its first 8.
    if (stored.substr(2) != text.substr(0, N - 2)) return std::string("the new ") + what + " lost or changed text";
    return {};
}

// The store after one push onto `before`: every older text one slot down, the new entry in
// slot 15.
std::string CheckPushed(const LinerStore& before, const LinerStore& after, std::string_view liner,
                        std::string_view author) {
    // Index 0 is slot 1 in the messages. Each slot is compared with the one above it, and the
    // slot's own old text serves as the source of the leftover bytes. The text that was in slot 1
    // drops out, so it is not looked for.
    for (int slot = 0; slot + 1 < kWallSlots; ++slot) {
        if (!MovedText(after.liners[slot], before.liners[slot + 1], before.liners[slot]) ||
            !MovedText(after.authors[slot], before.authors[slot + 1], before.authors[slot]))
            return "the entry of slot " + std::to_string(slot + 2) + " changed as it moved down";
    }
    std::string problem = CheckNewEntry(after.liners[kWallSlots - 1], liner, "liner");
    if (problem.empty()) problem = CheckNewEntry(after.authors[kWallSlots - 1], author, "author");
    return problem;
}

std::string CheckColourText(std::string_view text) {
    const std::string visible = StripColourCodes(text);
    if (visible.size() > kMaxColourText) return "a stripped text is longer than a field";
    if (visible.find(kColourCodeMark) != std::string::npos) return "a stripped text keeps a backtick";
    if (CentreText(text).size() > kMaxColourText) return "a centred text is longer than a field";
    return {};
}

// The wall as the door draws it: positioned for an ANSI caller, in columns for plain
// text; then the three prompts, through the door's writer and the local one.
std::string DrawWall(const WallSettings& w, const LinerStore& store) {
    const bool positioned = doorSession.graphicsMode > kPlainTextAsc;
    for (int k = 0; k < kWallSlots; ++k) {
        if (positioned) {
            MoveCursor(w.linerX[k], w.linerY[k]);
            WriteColoured(store.liners[k].View(), 0);
            MoveCursor(w.authorX[k], w.authorY[k]);
            WriteColoured(store.authors[k].View(), 0);
        } else {
            WriteText("      ");
            // The padding counts visible characters, so the codes are stripped first. A liner of
            // 12 visible characters gets 38 spaces, and the author's separator then follows 56
            // columns in; a liner of 50 or more gets none.
            const std::string visible = StripColourCodes(store.liners[k].View());
            WriteColoured(visible, 0);
            for (std::size_t i = visible.size(); i < 50; ++i) WriteText(" ");
            WriteColoured(" - " + store.authors[k].Str(), 1);
        }
        // Checked slot by slot, so drawing stops at the first entry that breaks a rule, before
        // later output can hide it.
        std::string problem = CheckColourText(store.liners[k].View());
        if (problem.empty()) problem = CheckColourText(store.authors[k].View());
        if (problem.empty()) problem = CheckCursor();
        if (!problem.empty()) return problem;
    }
    const struct {
        // A reference, so the prompt is read in place from the settings, which outlive this table.
        const ShortString<255>& prompt;
        std::uint8_t x, y;
    } prompts[] = {{w.addPrompt, w.addX, w.addY}, {w.sayPrompt, w.sayX, w.sayY}, {w.okPrompt, w.okX, w.okY}};
    for (const auto& p : prompts) {
        if (positioned) MoveCursor(p.x, p.y);
        WriteColoured(p.prompt.View(), 0);
        WriteLocalColoured(p.prompt.View(), 1);
        WriteLocalColoured(CentreText(p.prompt.View()), 2);
        std::string problem = CheckColourText(p.prompt.View());
        if (problem.empty()) problem = CheckCursor();
        if (!problem.empty()) return problem;
    }
    // The path is not drawn here, but it must obey the same limits as the other texts.
    return CheckColourText(w.dropFilePath.View());
}

template <typename Record>
Record RecordFrom(std::string_view bytes) {
    // The record starts zeroed, so bytes too few to fill it leave zeros behind them; surplus bytes
    // are ignored. Copying also avoids reading a struct through a text pointer that may not be
    // aligned for it.
    Record record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

// Accepts the old length or exactly one record. `before` without a value means the input began
// with no file: it may then still be missing, if loading halted before it was created, but a file
// that existed must not vanish.
std::string CheckLinerFileLength(const std::optional<std::string>& before) {
    const std::optional<std::string> now = ReadFile(WorkDirectory() / std::string(kLinerFileName));
    if (!now) return before ? "LINERS.DAT is gone" : "";
    if (before && now->size() == before->size()) return {};
    if (now->size() == sizeof(LinerStore)) return {};
    return "LINERS.DAT is " + std::to_string(now->size()) + " bytes long";
}

std::string RunRecords(const RecordsInput& input, bool& halted) {
    const fs::path linerPath = WorkDirectory() / std::string(kLinerFileName);
    std::error_code ignored;
    // The directory outlives a single input, so without this a LINERS.DAT from the previous one
    // would be found by an input that asks for none.
    fs::remove(linerPath, ignored);
    if (!(input.flags & kNoLinerFile)) WriteFile(linerPath, input.linerFile);
    WriteFile(WorkDirectory() / std::string(kSettingsFileName), input.settingsFile);
    const std::optional<std::string> original = ReadFile(linerPath);

    WallSettings settings{};
    LinerStore store{};
    const std::optional<int> loadHalt = CatchHalt([&] {
        LoadWallSettings(settings);
        if (!FileFound(kLinerFileName)) EnsureLinerStore();
        LoadLinerStore(store);
    });
    if (loadHalt) {
        // Set for a halt while loading only, because that is the one halt that can be a valid end.
        // The caller then closes what the reader had open instead of reporting it; a halt in a
        // later step is itself the broken rule.
        halted = true;
        if (*loadHalt != kDiskReadError) return "loading halted with " + std::to_string(*loadHalt);
        return CheckLinerFileLength(original);
    }

    std::string problem;
    const std::optional<int> drawHalt = CatchHalt([&] { problem = DrawWall(settings, store); });
    if (drawHalt) return "drawing the wall halted with " + std::to_string(*drawHalt);
    // DrawWall checks the cursor and texts as it goes; the cells and the status row are checked
    // once, after the last prompt.
    if (problem.empty()) problem = CheckScreen();
    if (!problem.empty()) return problem;

    // The push works on a copy because `store` is still needed as the state before it.
    LinerStore pushed = store;
    PushLiner(pushed, settings, input.liner, input.author);
    problem = CheckPushed(store, pushed, input.liner, input.author);
    if (!problem.empty()) return "PushLiner: " + problem;

    // Read again from disk, so that AddLiner is judged by what the file held just before it ran,
    // not by the store in memory.
    const std::optional<std::string> beforeAdd = ReadFile(linerPath);
    const std::optional<int> addHalt = CatchHalt([&] { AddLiner(settings, input.liner, input.author); });
    if (addHalt) return "AddLiner halted with " + std::to_string(*addHalt);
    problem = CheckLinerFileLength(original);
    if (!problem.empty()) return problem;

    const std::optional<std::string> afterAdd = ReadFile(linerPath);
    if (!beforeAdd || !afterAdd || beforeAdd->size() != afterAdd->size()) return "LINERS.DAT changed its length";
    // A file may be longer than one record. The surplus must come through unchanged, and the
    // lengths were compared first so that both tails cover the same range.
    if (afterAdd->substr(sizeof(LinerStore)) != beforeAdd->substr(sizeof(LinerStore)))
        return "AddLiner changed bytes behind the record";
    const LinerStore added = RecordFrom<LinerStore>(*afterAdd);
    problem = CheckPushed(RecordFrom<LinerStore>(*beforeAdd), added, input.liner, input.author);
    if (!problem.empty()) return "AddLiner: " + problem;
    // Compares whole records, leftover bytes included, so the file path and the in-memory path
    // must agree beyond the visible text.
    if (std::memcmp(&added, &pushed, sizeof added) != 0) return "AddLiner stored another store than PushLiner made";
    return {};
}

}  // namespace

std::string RunAnsiFuzzInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // A display file ends at its first Ctrl-Z; the direct writes are compared there.
    const std::string_view shown = text.substr(0, text.find('\x1a'));
    const InWorkDirectory inWork;

    StartLocalSession(kAnsi);
    Splitter splitter(data[0]);
    std::string problem;
    std::optional<int> halted = CatchHalt([&] { problem = WriteInPieces(shown, splitter); });
    if (halted) return "the interpreter halted with " + std::to_string(*halted);
    if (problem.empty()) problem = CheckScreen();
    if (!problem.empty()) return problem;
    // Taken before the rest is written, since the display file will not show anything behind the
    // Ctrl-Z.
    const Picture direct = TakePicture();

    // Goes on with the same splitter and interpreter state, so bytes from the Ctrl-Z onwards are
    // still tested, though only against the screen rules.
    halted = CatchHalt([&] { problem = WriteInPieces(text.substr(shown.size()), splitter); });
    if (halted) return "the interpreter halted with " + std::to_string(*halted);
    if (problem.empty()) problem = CheckScreen();
    if (!problem.empty()) return problem;

    // The whole text is written, Ctrl-Z and all, so the display file has to find its own end.
    WriteFile(WorkDirectory() / std::string(kHeaderFile), text);
    // Clears what the direct writes left; otherwise the second picture would start from their
    // screen instead of an empty one.
    StartLocalSession(kAnsi);
    const DescriptorWindow before = LookAtFreeDescriptors();
    halted = CatchHalt([] { ShowDisplayFile("HEADER"); });
    // Runs before the halt is judged, so that descriptors left by a halted run do not pile up over
    // many inputs.
    problem = CloseWhatWasLeftOpen(before, halted.has_value());
    if (halted) return "the display file halted with " + std::to_string(*halted);
    if (problem.empty()) problem = CheckScreen();
    if (!problem.empty()) return "display file: " + problem;
    const std::string difference = Difference(direct, TakePicture());
    if (!difference.empty()) return "the display file left another screen than the direct writes: " + difference;
    return {};
}

std::string RunRecordsFuzzInput(const std::uint8_t* data, std::size_t size) {
    const RecordsInput input = ReadRecordsInput(data, size);
    const InWorkDirectory inWork;
    StartLocalSession((input.flags & kPositionedWall) ? kAnsi : kPlainText);
    // A short file is an expected end here, a million times over: its report is dropped.
    SetRunErrorWriter([](const char*) {});
    // Taken before any file of this input is opened, so the window covers the writing, loading and
    // adding together.
    const DescriptorWindow before = LookAtFreeDescriptors();
    bool halted = false;
    const std::string problem = RunRecords(input, halted);
    const std::string leftOpen = CloseWhatWasLeftOpen(before, halted);
    // A broken rule takes precedence over a file left open, which is often only its consequence.
    return problem.empty() ? leftOpen : problem;
}

namespace {

std::string Decoded(LineFilter& filter, const std::uint8_t* bytes, std::size_t size) {
    std::string keys;
    // Large enough for the most keys one byte can produce. A byte may also produce none, so the
    // count returned by Decode decides how much is appended.
    std::uint8_t made[LineFilter::kMaxKeys];
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t n = filter.Decode(bytes[i], made);
        keys.append(reinterpret_cast<const char*>(made), n);
    }
    return keys;
}

// The text as a line hands it on: the LF or NUL right after a CR is no key.
std::string WithoutEnterPartners(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back in the original text, not in what was kept, so one CR swallows at most one
        // byte: CR LF LF becomes CR LF.
        const bool partner = i > 0 && text[i - 1] == '\r' && (text[i] == '\n' || text[i] == '\0');
        if (!partner) kept.push_back(text[i]);
    }
    return kept;
}

// Dots are left out of both sides of a comparison, so a dot present on one side only does not
// count: "a.b" and "ab" give the same result.
std::string PlainWithoutDots(std::string_view text) {
    std::string plain;
    for (char c : text)
        if (static_cast<std::uint8_t>(c) < 0x80 && c != '.') plain.push_back(c);
    return plain;
}

}  // namespace

std::string RunCallerBytesFuzzInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return "";
    const bool utf8 = (data[0] & 1) != 0;
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;
    HighGlyphs glyphs{};
    // Index 0 stands for byte 80h, so the table covers the upper half of the code page only.
    for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = Cp437ToUnicode(static_cast<std::uint8_t>(0x80 + i));

    LineFilter filter;
    filter.SelectCharset(utf8 ? LineCharset::Utf8 : LineCharset::Cp437, glyphs);
    const std::string keys = Decoded(filter, bytes, count);
    if (keys.size() > count) return "more keys than bytes";

    const std::string sent = WithoutEnterPartners(std::string_view(reinterpret_cast<const char*>(bytes), count));
    // A code page 437 line must match in every byte. A UTF-8 line may turn several high bytes into
    // one key, so for it only the plain bytes are compared, below.
    if (!utf8 && keys != sent) return "a code page 437 line changed a byte";
    if (PlainWithoutDots(keys) != PlainWithoutDots(sent)) return "the plain bytes did not arrive as sent";

    if (utf8) {
        std::string echoed;
        std::uint8_t out[LineFilter::kMaxEncoded];
        for (char c : keys) {
            const std::size_t n = filter.Encode(static_cast<std::uint8_t>(c), out);
            echoed.append(reinterpret_cast<const char*>(out), n);
        }
        // A fresh filter, so no state from the first reading, such as a CR just seen, affects the
        // second.
        LineFilter again;
        again.SelectCharset(LineCharset::Utf8, glyphs);
        if (Decoded(again, reinterpret_cast<const std::uint8_t*>(echoed.data()), echoed.size()) !=
            WithoutEnterPartners(keys))
            return "keys sent back do not read as the same keys";
    }

    CursorReportReader reader;
    std::string others;
    for (std::size_t i = 0; i < count; ++i) reader.Take(bytes[i], others);
    // Must come before the subtractions below, which are unsigned and would wrap if more bytes
    // came out than went in.
    if (others.size() > count) return "the report reader made bytes up";
    // Only a complete report is taken out; short of one, what is not handed back yet is the
    // tail the reader holds, and that never exceeds the longest report's beginning.
    const std::string_view input(reinterpret_cast<const char*>(bytes), count);
    if (reader.Complete()) {
        // The missing bytes are the report itself: at least the shortest one, at most the longest
        // held beginning plus the byte that completes it.
        if (count - others.size() < CursorReportReader::kShortestReport ||
            count - others.size() > CursorReportReader::kMostHeld + 1)
            return "the report reader lost bytes";
    } else {
        if (count - others.size() > CursorReportReader::kMostHeld) return "the report reader lost bytes";
        // With no report found, the bytes handed back must be the exact beginning of the input. If
        // 7 of 10 came back, the first 7 must match and the last 3 are the held tail.
        if (input.substr(0, others.size()) != others) return "the report reader changed the bytes";
    }
    return "";
}

// Built on first use and not changed afterwards, so the pointers that FindDoorFuzzTarget hands out
// stay valid.
const std::vector<DoorFuzzTarget>& DoorFuzzTargets() {
    static const std::vector<DoorFuzzTarget> targets = {
        {"ansi", RunAnsiFuzzInput},
        {"records", RunRecordsFuzzInput},
        {"caller_bytes", RunCallerBytesFuzzInput},
        {"ftn_packet", RunFtnPacketFuzzInput},
        {"jam_base", RunJamBaseFuzzInput},
    };
    return targets;
}

// The name must match exactly; an unknown one gives a null pointer, which the caller has to check.
const DoorFuzzTarget* FindDoorFuzzTarget(std::string_view name) {
    for (const DoorFuzzTarget& target : DoorFuzzTargets())
        if (target.name == name) return &target;
    return nullptr;
}
