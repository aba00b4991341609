#include "door/app/door_main.h"

#include <string>
#include <vector>

#include "common/colour_codes.h"
#include "common/door_log.h"
#include "common/record_files.h"
#include "common/records.h"
#include "common/wall_rules.h"
#include "console/console.h"
#include "door/app/ibbs.h"
#include "door/session/display_file.h"
#include "door/session/door_colour.h"
#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "door/session/startup.h"
#include "platform/dos/file_probe.h"
#include "platform/dos/files.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/letter_case.h"

namespace {

struct WallState {
    WallSettings settings{};
    LinerStore store{};
};

WallState wall;

bool Positioned() { return doorSession.graphicsMode > kPlainTextAsc; }

[[noreturn]] void MissingConfiguration() {
    ConsoleClearWindow();
    SetSessionEnd(SessionEnd::Failed);
    WriteLocalColoured("`^Can't Find MURVANE.CFG! Run kestrim!", 1);
    NoteOnStderr("Can't Find MURVANE.CFG! Run kestrim!");
    ConsoleWriteChar(7);
    ConsoleWriteChar(7);
    ConsoleDelay(2000);
    Halt(0);
}

void WallDisplay() {
    if (!FileFound("LINERS.DAT")) EnsureLinerStore();
    LoadLinerStore(wall.store);
    const WallSettings& w = wall.settings;
    for (int k = 0; k < kWallSlots; ++k) {
        if (Positioned()) {
            MoveCursor(w.linerX[k], w.linerY[k]);
            WriteColoured(wall.store.liners[k].View(), 0);
            MoveCursor(w.authorX[k], w.authorY[k]);
            WriteColoured(wall.store.authors[k].View(), 0);
        } else {
            WriteText("      ");
            const std::string visible = StripColourCodes(wall.store.liners[k].View());
            WriteColoured(visible, 0);
            // Pads to 50 columns, the length ReadLine accepts, so the authors line up. The count
            // uses the stripped text because colour codes take no room: 12 visible characters get
            // 38 spaces.
            for (std::size_t i = visible.size(); i < 50; ++i) WriteText(" ");
            WriteColoured(" - " + wall.store.authors[k].Str(), 1);
        }
    }
    if (!Positioned()) BlankLines(1);
}

// Takes back a question the caller has answered, so the next prompt can stand there.
void EraseQuestion(std::string_view prompt) {
    // Counts visible characters only; counting colour codes too would back up past the start of
    // the prompt. Ten visible characters give ten backspaces, ten spaces to blank them and ten
    // more backspaces.
    const std::size_t n = StripColourCodes(prompt).size();
    for (std::size_t i = 0; i < n; ++i) WriteText("\b");
    for (std::size_t i = 0; i < n; ++i) WriteText(" ");
    for (std::size_t i = 0; i < n; ++i) WriteText("\b");
}

void TellNotStored(std::string_view toCaller, std::string_view toSysop) {
    BlankLines(1);
    WriteColoured(toCaller, 1);
    NoteOnStderr(toSysop);
    ConsoleDelay(2000);
}

// The caller's name as the wall shows it.
std::string CallerAuthor() {
    std::string author = doorSession.userFirstName.Str();
    if (!doorSession.userLastName.Empty()) author += " " + doorSession.userLastName.Str();
    return author;
}

void Refuse(std::string_view toCaller, std::string_view reason, std::string_view text) {
    BlankLines(1);
    WriteColoured(toCaller, 1);
    LogRefusal(reason, text);
    ConsoleDelay(2000);
}

// LIMIT: the log tells when this author last added, on whichever node.
bool AddedLately() {
    const int minutes = doorSession.limitMinutes;
    if (minutes == 0 || !doorLogState.on) return false;
    const std::int64_t last = LastLinerTime(doorLogState.fileName, StripColourCodes(CallerAuthor()));
    return last != 0 && UnixSeconds() - last < static_cast<std::int64_t>(minutes) * 60;
}

// FILTER: the word of the list the liner holds; empty when none, or when there is no list
// (a list that cannot be read is the sysop's to know, not the caller's).
std::string FilterHit(std::string_view liner) {
    if (doorSession.filterFile.Empty()) return {};
    std::vector<std::string> words;
    if (!ReadWordList(doorSession.filterFile.View(), words)) {
        NoteOnStderr("The word list " + doorSession.filterFile.Str() + " cannot be read: liners are not filtered.");
        return {};
    }
    return FilteredWord(words, liner);
}

void AddDialogue() {
    const WallSettings& w = wall.settings;
    std::uint8_t key = 0;
    if (Positioned()) MoveCursor(w.addX, w.addY);
    WriteColoured(w.addPrompt.View(), 0);
    GetKey(key);
    if (Positioned()) EraseQuestion(w.addPrompt.View());
    if (Capital(key) != 'Y') return;
    if (AddedLately()) {
        if (!Positioned()) BlankLines(1);
        Refuse("`@You have added a liner lately: one per " + std::to_string(doorSession.limitMinutes) +
                   " minutes, please. Thank you!",
               "limit: one liner per " + std::to_string(doorSession.limitMinutes) + " minutes", "");
        return;
    }

    if (!Positioned()) BlankLines(1);
    if (Positioned()) MoveCursor(w.sayX, w.sayY);
    WriteColoured(w.sayPrompt.View(), 0);
    std::string liner;
    ReadLine(liner, 50);

    if (liner.size() >= 3 && Capital(liner[0]) == 'Q' && Capital(liner[1]) == 'X' &&
        Capital(liner[2]) == 'V') {
        BlankLines(2);
        WriteLocalColoured("My, This is Murvane 1.0, Isn't it?", 1);
        GetKey(key);
        return;
    }
    if (liner.empty()) return;
    if (const std::string word = FilterHit(liner); !word.empty()) {
        Refuse("`@Sorry, that liner holds a word this wall does not take.", "filtered word: " + word,
               StripColourCodes(liner));
        return;
    }

    if (Positioned()) MoveCursor(w.okX, w.okY);
    WriteColoured(w.okPrompt.View(), 0);
    GetKey(key);
    if (Capital(key) != 'Y' && key != 13) return;

    const std::string author = CallerAuthor();
    // A store this node cannot write would stop the door with a run-time error, out of
    // the caller's sight: he is told instead, and the sysop finds it in the log.
    // (What is no regular file is the store's own case, below.)
    if (const FileProbe probe = ProbeFile(kLinerFileName); probe.found && !probe.writable) {
        TellNotStored("`@Your liner could not be stored.",
                      "LINERS.DAT cannot be written: the liner was not stored.");
        return;
    }
    std::string why;
    const StoreChange change = AddLiner(wall.settings, liner, author, &why);
    if (change == StoreChange::NotWritten) {
        TellNotStored("`@Your liner could not be stored.", "The liner was not stored: " + why + "; the wall is as it was.");
        return;
    }
    if (change == StoreChange::Busy) {
        TellNotStored("`@The wall is busy: your liner was not stored.",
                      "The wall is busy: the liner was not stored.");
        return;
    }
    if (change == StoreChange::NoRegularFile) {
        TellNotStored("`@The wall cannot be written: your liner was not stored.",
                      "LINERS.DAT is no regular file: the liner was not stored.");
        return;
    }
    LogLiner(kWallSlots, StripColourCodes(author), StripColourCodes(liner));
    LinerStore stored{};
    PushLiner(stored, wall.settings, liner, author);
    IbbsPostLiner(ibbsSettings, stored.liners[kWallSlots - 1].View(),
                  stored.authors[kWallSlots - 1].View());
}

// The other boards' liners join the wall before it is drawn; the posts that waited for
// the post directory go out.
void ShareWall() {
    ReportIbbsProblem(ibbsSettings.problem, IbbsReportTo::Session);
    if (ibbsSettings.mode == IbbsMode::Off) return;
    // The caller waits meanwhile: a base that the tosser holds longer is read next time.
    constexpr int kStartPatienceMs = 1000;
    std::string problem;
    IbbsSendQueued(ibbsSettings, problem);
    ReportIbbsProblem(problem, IbbsReportTo::Session);
    if (!FileFound("LINERS.DAT")) EnsureLinerStore();
    ReportIbbsProblem(IbbsImport(ibbsSettings, wall.settings, kStartPatienceMs).problem, IbbsReportTo::Session);
}

}  // namespace

void DoorMainReset() { wall = WallState{}; }

void DoorMain() {
    // Every failure noted from now on, and how the session ends, reach the log.
    LogNotedFailures();
    PushExitHandler(LogSessionEnd);
    if (!FileFound("MURVANE.CFG") || !FileFound("MURVANE.DAT")) MissingConfiguration();
    if (!LoadWallSettings(wall.settings)) MissingConfiguration();
    StartSession("MURVANE.DAT");
    BlankLines(1);
    if (Positioned()) ClearScreen();
    ShowDisplayFile("HEADER");
    if (!Positioned()) BlankLines(1);
    ShareWall();
    WallDisplay();
    AddDialogue();
    SetSessionEnd(SessionEnd::Done);
    Halt(0);
}
