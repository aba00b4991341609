/*
 * Drives the editor's menus and its final save. StartUp creates or loads the two files into
 * editorState; EditorMain then loops, drawing the main menu, reading one key and running its
 * handler, and the handlers change only that state in memory. Screens are redrawn from editorState
 * after a change, so handlers pass nothing back. ReadKey and ReadLine leave their input there too,
 * so a later read replaces an earlier one. SaveAndQuit writes the edited values to disk and
 * registers exit handlers that undo a half-finished save if the program halts.
 */
#include "editor/editor_main.h"

#include <array>
#include <string_view>

#include "common/colour_codes.h"
#include "common/drop_kinds.h"
#include "common/record_files.h"
#include "console/console.h"
#include "editor/kit.h"
#include "editor/line_input.h"
#include "platform/dos/files.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/letter_case.h"

// Global because the exit handlers in SaveAndQuit must still reach the saving flag and the draft
// when a halt starts somewhere deep in a file call.
EditorState editorState;

// A second run in one process needs this first: ReadControlValues appends to otherLines, so on
// used state the sysop's lines would double and the next save would write them twice.
void EditorMainReset() { editorState = EditorState{}; }

namespace {

// Compared with editorState.key, the code as read, to let Enter leave a page just as Q does.
constexpr std::uint8_t kEnter = 13;

// The position is the menu letter: A is entry 0, the empty text, and D is entry 3, "14400".
// PortSpeedMenu has the last letter, I, written out, so it must change along with the length of
// this table.
constexpr std::array<std::string_view, 9> kPortSpeeds = {
    "", "2400", "9600", "14400", "19200", "38400", "57600", "64000", "115200",
};

// Holds no colour code of its own, so it appears in whatever colour SetLocalColour set just
// before; that makes it the sample for the two base colours.
constexpr std::string_view kBlocks = "\xDB\xDB";

// Each number follows a two-character colour code, a backquote and one more character. `010 is
// therefore the code `0 and then the text 10, and `!11 is the code `! and then 11.
constexpr std::string_view kLinerColourPrompt =
    "`7Liner Color Number [`11`82`33`44`55`66`77`88`99`010`!11`@12`#13`$14`%15:`%`7]: ";
constexpr std::string_view kAuthorColourPrompt =
    "`7Author Color Number [`11`82`33`44`55`66`77`88`99`010`!11`@12`#13`$14`%15:`%`7]: ";

// A lineEnds of 0 is for text that input or more text follows on the same row.
void Show(std::string_view text, std::uint8_t lineEnds) { WriteLocalColoured(text, lineEnds); }

// Returns the key in capitals for the menus to compare, while editorState.key keeps the code
// exactly as read.
char ReadKey() {
    editorState.key = KitReadKey();
    return static_cast<char>(Capital(editorState.key));
}

// The result refers to editorState.line and is overwritten by the next call. A caller that asks
// for several texts in a row has to copy each one, as NonstandardPort does.
const std::string& ReadLine(int maxLength, bool capitals) {
    KitReadLine(editorState.line, maxLength, capitals);
    return editorState.line;
}

// A number typed for a field that takes lo to hi; anything else leaves the field as it is.
void ReadNumberInto(std::uint8_t& field, int maxLength, int lo, int hi) {
    // Starts at 0, which is below the lo of 1 that the callers pass, so when parsing stores no
    // number the range test fails and the field keeps its value. The bounds must also stay within
    // 0 to 255, as the accepted value is narrowed to one byte.
    std::int32_t value = 0;
    ParseNumber(ReadLine(maxLength, true), value);
    if (value >= lo && value <= hi) field = static_cast<std::uint8_t>(value);
}

// The two answers are independent: Enter at the column keeps the old column and still asks for the
// row. The last screen row is not accepted.
void ReadColumnRow(std::string_view columnPrompt, std::string_view rowPrompt, std::uint8_t& column,
                   std::uint8_t& row) {
    EmptyLines(2);
    Show(columnPrompt, 0);
    ReadNumberInto(column, 2, 1, kScreenColumns);
    EmptyLines(2);
    Show(rowPrompt, 0);
    ReadNumberInto(row, 2, 1, kScreenRows - 1);
}

void ReadPrompt(std::string_view prompt, ShortString<255>& field) {
    EmptyLines(2);
    Show(prompt, 0);
    // Enter keeps the old prompt, so a prompt can be replaced here but not emptied. The 200
    // characters allowed fit the field's 255.
    if (const std::string& typed = ReadLine(200, false); !typed.empty()) field = typed;
}

// Accepts 1 to 15; 0 counts as out of range and leaves the colour as it was.
void ReadColour(std::string_view prompt, std::uint8_t& field) {
    EmptyLines(2);
    Show(prompt, 0);
    ReadNumberInto(field, 2, 1, 15);
}

void ReadDropFilePath() {
    EmptyLines(2);
    Show("`7Path to Drop Files:`% ", 0);
    std::string path = ReadLine(100, true);
    if (path.empty()) return;
    if (path.back() != '\\') path += '\\';
    editorState.settings.dropFilePath = path;
}

void ShowMainMenu() {
    const WallSettings& s = editorState.settings;
    const EditorControlValues& c = editorState.control;
    ConsoleClearWindow();
    Show(CentreText("`%Murvane Config Editor"), 2);
    Show("`8[`%A`8] `7Drop File Type:`% ", 0);
    Show(DropFileDescription(c.bbsTypeText), 1);
    Show("`8[`%B`8] `7Path to Drop Files:`% " + s.dropFilePath.Str(), 1);
    Show("`8[`%C`8] `7Comport:`% " + (c.comPortText.empty() ? "Read From Drop File" : c.comPortText),
         1);
    // A value of one blank shows as not locked too. It comes from a hand-written line: LOCKBAUD
    // with two blanks behind it leaves the second blank as the value, since values start at the
    // second character after the key.
    const bool locked = !c.lockBaudText.empty() && c.lockBaudText != " ";
    Show("`8[`%D`8] `7Locked Port Speed:`% " + (locked ? c.lockBaudText : "Not Locked!"), 1);
    Show("`8[`%E`8] `7Liner Base Color:`% ", 0);
    SetLocalColour(s.linerColour);
    Show(kBlocks, 1);
    Show("`8[`%F`8] `7Author Base Color:`% ", 0);
    SetLocalColour(s.authorColour);
    Show(kBlocks, 1);
    Show("`8[`%G`8] `7\"Add a Line?\" Prompt:`% " + s.addPrompt.Str(), 1);
    Show("`8[`%H`8] `7X/Y Coordinates for Add Prompt:`% " + NumberText(s.addX) + ", " +
             NumberText(s.addY),
         1);
    Show("`8[`%I`8] `7\"Type Your Liner:\" Prompt:`% " + s.sayPrompt.Str(), 1);
    Show("`8[`%J`8] `7X/Y Coordinates for Say Prompt:`% " + NumberText(s.sayX) + ", " +
             NumberText(s.sayY),
         1);
    Show("`8[`%K`8] `7\"Is This OK?\" Prompt:`% " + s.okPrompt.Str(), 1);
    Show("`8[`%L`8] `7X/Y Coordinates for OK Prompt:`% " + NumberText(s.okX) + ", " +
             NumberText(s.okY),
         1);
    // N shares M's row, so that the menu and what is typed below it keep their rows.
    Show("`8[`%M`8] `7Edit Liner Locations   `8[`%N`8] `7More Settings (Name, Charset, Log, Limits)", 2);
    Show("`8[`%Q`8] `7Save & Quit", 1);
    Show("`8[`%X`8] `7Quit Without Save", 2);
    Show("`7Well? ", 0);
}

void DropFileMenu() {
    ConsoleClearWindow();
    // The last row on offer is looked up first, because table rows with menuKey 0 are skipped and
    // one may stand at the end. The drawing loop compares addresses to put the blank row after
    // that entry, so both loops must take the rows by reference.
    const DropKindRow* last = nullptr;
    for (const DropKindRow& row : kDropKinds)
        if (row.menuKey != 0) last = &row;
    for (const DropKindRow& row : kDropKinds) {
        if (row.menuKey == 0) continue;
        Show("`4[`@" + std::string(1, row.menuKey) + "`4] " + std::string(row.menuText), &row == last ? 2 : 1);
    }
    Show("`4[`@Q`4]uit To Game Setup", 2);
    Show("`4Which Drop File? [`@Q`4]: ", 0);
    // A key that matches no offered row, such as Enter, leaves the drop-file kind unchanged.
    const char key = ReadKey();
    for (const DropKindRow& row : kDropKinds)
        if (row.menuKey != 0 && row.menuKey == key) editorState.control.bbsTypeText = row.keyword;
}

// Builds a whole PORT line from three answers: 3, 03F8 and 5 give "PORT3 03F8 5". ControlFileText
// knows such a text by its PORT prefix and writes it without COMPORT in front. The value is
// assigned only at the end, so giving up at any question keeps the old port.
void NonstandardPort() {
    std::int32_t number = 0;
    ConsoleGotoXY(1, 9);
    Show("`8Enter Comport Number:`% ", 0);
    const std::string port = ReadLine(2, true);
    // The parsed number is only a test that a number was typed; the line is put together from the
    // texts themselves.
    if (!ParseNumber(port, number)) return;
    ConsoleGotoXY(1, 10);
    Show("`8Enter IRQ Port Address (Eg: 03F8):`% ", 0);
    const std::string address = ReadLine(5, true);
    if (address.empty()) return;
    ConsoleGotoXY(1, 11);
    Show("`8Enter IRQ Number:`% ", 0);
    const std::string irq = ReadLine(2, true);
    if (!ParseNumber(irq, number)) return;
    editorState.control.comPortText = "PORT" + port + " " + address + " " + irq;
}

void ComportMenu() {
    ConsoleClearWindow();
    Show("`8[`%A`8] `%Set Comport Number", 1);
    Show("`8[`%B`8] `%Nonstandard ComPort", 1);
    Show("`8[`%C`8] `%Read From Drop File", 2);
    Show("`8[`%Q`8]uit To Liner Setup", 2);
    Show("`8What Comport? [`%Q`8]: ", 0);
    switch (ReadKey()) {
        case 'A': {
            std::int32_t number = 0;
            ConsoleGotoXY(1, 9);
            Show("`8Enter Comport Number:`% ", 0);
            if (const std::string& port = ReadLine(1, true); ParseNumber(port, number))
                editorState.control.comPortText = port;
            break;
        }
        case 'B':
            NonstandardPort();
            break;
        case 'C':
            // Empty means the port comes from the drop file; ControlFileText then writes the
            // comment line ";COMPORT 0" in place of a port.
            editorState.control.comPortText.clear();
            break;
        default:
            break;
    }
}

// Keys A to I choose the speeds in order; the empty text is "Not Locked".
void PortSpeedMenu() {
    ConsoleClearWindow();
    for (std::size_t i = 0; i < kPortSpeeds.size(); ++i) {
        const std::string_view speed = kPortSpeeds[i].empty() ? "Not Locked" : kPortSpeeds[i];
        const std::string line = std::string("`8[`%") + static_cast<char>('A' + i) + "`8] `%" + std::string(speed);
        Show(line, i + 1 < kPortSpeeds.size() ? 1 : 2);
    }
    Show("`8[`%Q`8]uit To Liner Setup", 2);
    Show("`8Lock Port To? [`%Q`8]: ", 0);
    const char key = ReadKey();
    // F, for example, gives index 5 and "38400". A stores the empty text, for which
    // ControlFileText writes no LOCKBAUD line. The range test also keeps other keys from indexing
    // outside the table.
    if (key >= 'A' && key <= 'I') editorState.control.lockBaudText = kPortSpeeds[key - 'A'];
}

// slot counts from 1, as on the screen, and the arrays from 0. Each of the four answers is stored
// as soon as it is given, and Enter skips to the next one, so a single coordinate can be changed
// alone.
void EditLinerSlot(int slot) {
    WallSettings& s = editorState.settings;
    const int k = slot - 1;
    const std::string number = NumberText(slot);
    EmptyLines(2);
    Show("`7Liner #" + number + " X-Coord: ", 0);
    ReadNumberInto(s.linerX[k], 2, 1, kScreenColumns);
    EmptyLines(1);
    Show("`7Liner #" + number + " Y-Coord: ", 0);
    ReadNumberInto(s.linerY[k], 2, 1, kScreenRows - 1);
    EmptyLines(1);
    Show("`7Author #" + number + " X-Coord: ", 0);
    ReadNumberInto(s.authorX[k], 2, 1, kScreenColumns);
    EmptyLines(1);
    Show("`7Author #" + number + " Y-Coord: ", 0);
    ReadNumberInto(s.authorY[k], 2, 1, kScreenRows - 1);
}

void LinerLocationsScreen() {
    const WallSettings& s = editorState.settings;
    for (;;) {
        ConsoleClearWindow();
        for (int slot = 1; slot <= kWallSlots; ++slot) {
            const int k = slot - 1;
            const std::string number = NumberText(slot);
            Show("`8[`%" + std::string(1, static_cast<char>('A' + k)) + "`8] `7Liner #" + number +
                     " X/Y Coords:`% " + NumberText(s.linerX[k]) + "`7/`%" +
                     NumberText(s.linerY[k]),
                 0);
            Show("    `7Author #" + number + " X/Y Coords:`% " + NumberText(s.authorX[k]) +
                     "`7/`%" + NumberText(s.authorY[k]),
                 1);
        }
        EmptyLines(2);
        Show("`8Change One? [`%Q`8]: ", 0);
        const char key = ReadKey();
        // Tested before the slot letters, so Q leaves the screen however many slots there are.
        if (key == 'Q' || editorState.key == kEnter) return;
        // C, for example, is slot 3, which EditLinerSlot turns back into index 2.
        if (key >= 'A' && key < 'A' + kWallSlots) EditLinerSlot(key - 'A' + 1);
    }
}

// What the second page shows for a value: the door's default when there is no line.
std::string PageValue(const std::string& text, std::string_view unset) {
    return text.empty() ? std::string(unset) : text;
}

// A text for a line of the second page: Enter keeps it, "-" takes the line out (the door's
// default again).
void ReadPageText(std::string_view prompt, std::string& field, int maxLength, bool capitals) {
    EmptyLines(2);
    Show(prompt, 0);
    const std::string& typed = ReadLine(maxLength, capitals);
    // Tested first, so a lone "-" can never become a value itself.
    if (typed == "-") field.clear();
    else if (!typed.empty()) field = typed;
}

// A number for a line of the second page: digits only, else the field stays.
void ReadPageNumber(std::string_view prompt, std::string& field) {
    EmptyLines(2);
    Show(prompt, 0);
    // The digit test turns away signs and mixed input such as -5 or 12a. The number is stored in
    // plain form, so 007 becomes 7. A typed 0 is a value like any other and gets its line in the
    // file; only "-" removes the line.
    const std::string& typed = ReadLine(5, true);
    std::int32_t value = 0;
    if (typed == "-") field.clear();
    else if (!typed.empty() && typed.find_first_not_of("0123456789") == std::string::npos && ParseNumber(typed, value))
        field = NumberText(value);
}

void CharsetMenu() {
    EmptyLines(2);
    Show("`8[`%A`8] `%CP437  `8[`%B`8] `%UTF8  `8[`%C`8] `%AUTO  `8Character Set? [`%Q`8]: ", 0);
    switch (ReadKey()) {
        case 'A': editorState.control.charsetText = "CP437"; break;
        case 'B': editorState.control.charsetText = "UTF8"; break;
        case 'C': editorState.control.charsetText = "AUTO"; break;
        default: break;
    }
}

void IbbsModeMenu() {
    EmptyLines(2);
    Show("`8[`%A`8] `%OFF  `8[`%B`8] `%SEND  `8[`%C`8] `%BOTH  `8Share The Wall? [`%Q`8]: ", 0);
    switch (ReadKey()) {
        // OFF is stored as a value and so is written as an IBBS line, whereas an empty field
        // writes none, though the page shows OFF for both.
        case 'A': editorState.control.ibbsText = "OFF"; break;
        case 'B': editorState.control.ibbsText = "SEND"; break;
        case 'C': editorState.control.ibbsText = "BOTH"; break;
        default: break;
    }
}

// Where the door reads the other boards' liners: the kind first, then its place.
void IbbsReadMenu() {
    EmptyLines(2);
    Show("`8[`%A`8] `%JAM Base  `8[`%B`8] `%Packet Directory  `8[`%-`8] `%None  `8Read From? [`%Q`8]: ", 0);
    const char key = ReadKey();
    if (key == '-') {
        editorState.control.ibbsReadText.clear();
        return;
    }
    if (key != 'A' && key != 'B') return;
    // Starts empty so that both Enter and "-" at the path question leave it empty, and the old
    // setting then stays. The setting is removed only by the "-" of the menu above. With A and
    // /path the stored value is "JAM /path".
    std::string place;
    ReadPageText(key == 'A' ? "`7JAM Base (without .jhr):`% " : "`7Packet Directory:`% ", place, 70, false);
    if (!place.empty()) editorState.control.ibbsReadText = (key == 'A' ? "JAM " : "PKT ") + place;
}

// The wall shared with other boards over FTN echomail. The password is never shown: it
// stands in MURVANE.DAT as the tosser compares it, and the screen may be watched.
void IbbsSettingsPage() {
    EditorControlValues& c = editorState.control;
    for (;;) {
        ConsoleClearWindow();
        Show(CentreText("`%InterBBS Settings"), 2);
        Show("`8[`%A`8] `7Share The Wall:`% " + PageValue(c.ibbsText, "OFF"), 1);
        Show("`8[`%B`8] `7Post From Address:`% " + PageValue(c.ibbsAddrText, "None"), 1);
        Show("`8[`%C`8] `7Echo:`% " + PageValue(c.ibbsAreaText, "FSX_DAT"), 1);
        Show("`8[`%D`8] `7Post Directory:`% " + PageValue(c.ibbsPostText, "None"), 1);
        // Says only whether a password is set; this row must not go through PageValue, which would
        // return the password itself.
        Show("`8[`%E`8] `7Packet Password:`% " + std::string(c.ibbsPasswordText.empty() ? "None" : "(set)"), 1);
        Show("`8[`%F`8] `7Read From:`% " + PageValue(c.ibbsReadText, "None"), 2);
        Show("`8Enter keeps a value, `%-`8 gives the door's default back.", 2);
        Show("`8[`%Q`8]uit To More Settings", 2);
        Show("`8Change One? [`%Q`8]: ", 0);
        const char key = ReadKey();
        if (key == 'Q' || editorState.key == kEnter) return;
        switch (key) {
            case 'A': IbbsModeMenu(); break;
            case 'B': ReadPageText("`7Address (zone:net/node.point):`% ", c.ibbsAddrText, 30, false); break;
            // Taken in capitals because TakeValue also reads this value back in capitals; a tag
            // kept in mixed case would look different after the next start.
            case 'C': ReadPageText("`7Echo Tag:`% ", c.ibbsAreaText, 40, true); break;
            case 'D': ReadPageText("`7Post Directory:`% ", c.ibbsPostText, 70, false); break;
            case 'E': ReadPageText("`7Packet Password (at most 8):`% ", c.ibbsPasswordText, 8, false); break;
            case 'F': IbbsReadMenu(); break;
            default: break;
        }
    }
}

// The control file's settings that the main menu has no room for; the InterBBS settings
// have a page of their own below it.
void MoreSettingsPage() {
    EditorControlValues& c = editorState.control;
    for (;;) {
        ConsoleClearWindow();
        Show(CentreText("`%More Settings"), 2);
        // Unlike the other values here, a name removed with "-" does not lose its line:
        // DraftControlFile fills in the default name before it writes.
        Show("`8[`%A`8] `7Board Name:`% " + PageValue(c.bbsNameText, "Tobrell Board"), 1);
        Show("`8[`%B`8] `7Character Set:`% " + PageValue(c.charsetText, "CP437"), 1);
        Show("`8[`%C`8] `7Log:`% " + PageValue(c.logText, "MURVANE.LOG"), 1);
        Show("`8[`%D`8] `7Idle Time-Out (seconds, 0 none):`% " + PageValue(c.inactivityText, "300"), 1);
        Show("`8[`%E`8] `7Word List:`% " + PageValue(c.filterText, "None"), 1);
        Show("`8[`%F`8] `7One Liner Per Author In (minutes, 0 none):`% " + PageValue(c.limitText, "0"), 1);
        Show("`8[`%I`8] `7InterBBS Settings:`% " + PageValue(c.ibbsText, "OFF"), 2);
        Show("`8Enter keeps a value, `%-`8 gives the door's default back.", 2);
        Show("`8[`%Q`8]uit To Liner Setup", 2);
        Show("`8Change One? [`%Q`8]: ", 0);
        const char key = ReadKey();
        if (key == 'Q' || editorState.key == kEnter) return;
        switch (key) {
            case 'A': ReadPageText("`7Board Name:`% ", c.bbsNameText, 70, false); break;
            case 'B': CharsetMenu(); break;
            case 'C': ReadPageText("`7Log File (or OFF):`% ", c.logText, 70, false); break;
            case 'D': ReadPageNumber("`7Idle Time-Out in Seconds:`% ", c.inactivityText); break;
            case 'E': ReadPageText("`7Word List File:`% ", c.filterText, 70, false); break;
            case 'F': ReadPageNumber("`7Minutes Between Two Liners of One Author:`% ", c.limitText); break;
            // The page below runs its own loop; Q or Enter there comes back here, and this page is
            // drawn again with the new mode.
            case 'I': IbbsSettingsPage(); break;
            default: break;
        }
    }
}

// Both files or neither: MURVANE.DAT is drafted first (on a nearly full disk that is
// where the room runs out), MURVANE.CFG is saved, and only then is the draft put in
// place. A failure up to then leaves both files as they were, and says so; should the
// last step fail after all, the settings as they were are written back.
[[noreturn]] void SaveAndQuit() {
    // Acts only while saving is set, so the normal end passes through it without effect. The flag
    // is cleared before the draft is given up, which means a handler that relies on it has to run
    // before this one.
    PushExitHandler([] {
        if (!editorState.saving) return;
        editorState.saving = false;
        TextDraftDiscard(editorState.controlDraft);
        NoteOnStderr("Nothing was saved: MURVANE.CFG and MURVANE.DAT are as they were.");
    });
    // Set before the first write, so that a halt while drafting already finds the handler active.
    editorState.saving = true;
    DraftControlFile(editorState.control, editorState.controlDraft);
    // The record on disk is read before it is overwritten; editorState.settings already holds the
    // edits and could not serve to restore it. When there was nothing to load, hadSettings is
    // false and nothing is written back.
    WallSettings before{};
    const bool hadSettings = LoadWallSettings(before, RecordAccess::ReadWrite);
    SaveWallSettings(editorState.settings);
    // Registered only once the new settings are saved, since before that there is nothing to put
    // back. It holds its own copies of the old record and the flag, and needs saving to be still
    // true when it runs.
    PushExitHandler([hadSettings, before] {
        if (editorState.saving && hadSettings) SaveWallSettings(before);
    });
    TextDraftCommit(editorState.controlDraft);
    // Both files are in place now. Without this, the handlers run by the Halt below would restore
    // the old settings and report that nothing was saved.
    editorState.saving = false;
    ConsoleClearWindow();
    Show("`%Changes Saved.", 2);
    Halt(0);
}

// Every run goes through the same read, even when the control file was just made: its lines are
// all the editor's own, so otherLines stays empty. ReadControlValues stops the program if the file
// cannot be opened.
void StartUp() {
    KitInitialise(1, 0, 0, "Tobrell", "Whoever", 1000, 1, 0);
    if (!FileFound(kControlFileName)) CreateDefaultControlFile(editorState.control);
    ReadControlValues(editorState.control);
    // An empty MURVANE.CFG (a full disk or a kill when it was made) is a missing one.
    // Opened for writing from the start: a file that cannot be saved is said before the
    // sysop's changes, not after.
    if (!FileFound(kSettingsFileName)) EnsureWallSettings();
    // A first load that fails gets one more try after EnsureWallSettings; if that fails as well,
    // the program ends here, before any menu is shown.
    if (LoadWallSettings(editorState.settings, RecordAccess::ReadWrite)) return;
    EnsureWallSettings();
    if (!LoadWallSettings(editorState.settings, RecordAccess::ReadWrite)) RunError(kDiskReadError);
}

}  // namespace

// Compares exactly, which works because ReadControlValues takes the kind in capitals and
// DropFileMenu stores the table's own keyword. Rows the menu does not offer are passed over, so
// their keyword is shown as it is.
std::string DropFileDescription(const std::string& bbsTypeText) {
    for (const DropKindRow& row : kDropKinds)
        if (row.menuKey != 0 && row.keyword == bbsTypeText) return std::string(row.description);
    return bbsTypeText;
}

// Needs no undoing, because the edits exist only in editorState and saving was never set. Files
// that StartUp had to create stay on disk.
void QuitWithoutSave() {
    ConsoleClearWindow();
    Show("`%Changes Not Saved.", 2);
    Halt(0);
}

void EditorMain() {
    StartUp();
    // A reference into the global state, so the handlers below change the very record that
    // SaveAndQuit writes.
    WallSettings& s = editorState.settings;
    for (;;) {
        ShowMainMenu();
        switch (ReadKey()) {
            case 'A': DropFileMenu(); break;
            case 'B': ReadDropFilePath(); break;
            case 'C': ComportMenu(); break;
            case 'D': PortSpeedMenu(); break;
            case 'E': ReadColour(kLinerColourPrompt, s.linerColour); break;
            case 'F': ReadColour(kAuthorColourPrompt, s.authorColour); break;
            case 'G': ReadPrompt("`7\"Add a line\" Prompt:`% ", s.addPrompt); break;
            case 'H':
                ReadColumnRow("`7\"Add a Line\" X-Coord: ", "`7\"Add a Line\" Y-Coord: ", s.addX,
                              s.addY);
                break;
            case 'I': ReadPrompt("`7\"Enter Liner\" Prompt:`% ", s.sayPrompt); break;
            case 'J':
                ReadColumnRow("`7\"Enter Liner\" X-Coord: ", "`7\"Enter Liner\" Y-Coord: ", s.sayX,
                              s.sayY);
                break;
            case 'K': ReadPrompt("`7\"Is this OK?\" Prompt:`% ", s.okPrompt); break;
            case 'L':
                ReadColumnRow("`7\"Is this OK?\" X-Coord: ", "`7\"Is this OK?\" Y-Coord: ", s.okX,
                              s.okY);
                break;
            case 'M': LinerLocationsScreen(); break;
            case 'N': MoreSettingsPage(); break;
            // Neither this case nor the next needs a break, as both functions are declared
            // noreturn; should one ever return, control would fall into the case below it.
            case 'Q': SaveAndQuit();
            case 'X': QuitWithoutSave();
            default: break;
        }
    }
}
