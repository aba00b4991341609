/*
 * Runs the sharing from the shell, with no caller and no screen. TakeIbbsOption only sets flags in
 * ibbsVerbState while the options are read; main looks at them afterwards, calls one verb and
 * exits with its result. Both verbs start at VerbSettings, which fills the settings they pass on.
 * The import sends the queue before it merges, while the check prints what it finds and merges
 * nothing.
 */
#include <string>

#include "common/record_files.h"
#include "door/app/ibbs.h"
#include "platform/dos/files.h"
#include "platform/dos/spool_files.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/standard_streams.h"

IbbsVerbState ibbsVerbState;

void IbbsVerbReset() { ibbsVerbState = IbbsVerbState{}; }

namespace {

constexpr std::string_view kControlFile = "MURVANE.DAT";

void Say(std::string_view text) { WriteStandardOutput(std::string(text) + "\n"); }
void Complain(std::string_view text) { WriteStandardError("murvane: " + std::string(text)); }

// The settings of the door in this directory; false, said on standard error, when there
// is no control file.
bool VerbSettings(IbbsSettings& settings, WallSettings& wall) {
    // False stands for a missing control file. A bad setting comes back in settings.problem
    // instead: the import refuses to run on it, the check prints it and goes on.
    if (!LoadIbbsSettings(kControlFile, settings)) {
        Complain("no MURVANE.DAT here: run kestrim in the door's directory first");
        return false;
    }
    wall = DefaultWallSettings();
    if (FileFound(kSettingsFileName)) {
        // Set before the load, so that a run-time error raised while the file is read goes to
        // standard error. Without the file the defaults stand.
        SetRunErrorWriter([](const char* text) { NoteOnStderr(text); });
        LoadWallSettings(wall);
    }
    return true;
}

}  // namespace

bool TakeIbbsOption(std::string_view option, std::string& error) {
    if (option == "--ibbs-import") {
        ibbsVerbState.importRequested = true;
        return true;
    }
    if (option == "--ibbs-check") {
        ibbsVerbState.checkRequested = true;
        return true;
    }
    // A misspelt verb such as --ibbs-imports is claimed too, with an error, so that main does not
    // offer it to the wiring parser.
    if (option.starts_with("--ibbs")) {
        error = "unknown option " + std::string(option) + " (--ibbs-import, --ibbs-check)";
        return true;
    }
    return false;
}

int IbbsImportVerb() {
    IbbsSettings settings;
    WallSettings wall;
    if (!VerbSettings(settings, wall)) return 1;
    if (!settings.problem.empty()) {
        ReportIbbsProblem(settings.problem, IbbsReportTo::Shell);
        return 1;
    }
    if (settings.mode == IbbsMode::Off) {
        Complain("IBBS is OFF in MURVANE.DAT: nothing to do");
        return 1;
    }
    std::string problem;
    // A failure here does not stop the merge; it is kept in problem until the end.
    IbbsSendQueued(settings, problem);
    if (settings.mode == IbbsMode::Send) {
        ReportIbbsProblem(problem, IbbsReportTo::Shell);
        return problem.empty() ? 0 : 1;
    }
    // The merge needs a wall to write to, so a board without one gets it now.
    if (!FileFound(kLinerFileName)) EnsureLinerStore();
    IbbsImportResult result = IbbsImport(settings, wall, kLockPatienceMs);
    // The import's own failure goes first; one from sending is reported only when the import had
    // none. Either gives exit code 1, even if liners were merged.
    if (result.problem.empty()) result.problem = problem;
    Say("murvane: " + std::to_string(result.merged) + " liners merged, " +
        std::to_string(result.skipped) + " posts skipped");
    ReportIbbsProblem(result.problem, IbbsReportTo::Shell);
    return result.problem.empty() ? 0 : 1;
}

int IbbsCheckVerb() {
    IbbsSettings settings;
    WallSettings wall;
    if (!VerbSettings(settings, wall)) return 1;
    // Gathers the verdict while the report goes on, so that one fault does not hide the lines
    // after it.
    bool usable = settings.problem.empty();
    Say("IBBS          " + std::string(IbbsModeText(settings.mode)));
    Say("IBBSADDR      " + (settings.addressGiven ? FtnAddressText(settings.address) : "(none)"));
    Say("IBBSAREA      " + settings.area);
    Say("IBBSPOST      " + (settings.postDir.empty() ? "(none)" : settings.postDir));
    // The password itself is never printed, only whether there is one.
    Say("IBBSPASSWORD  " + std::string(settings.password.empty() ? "(none)" : "(set)"));
    Say("IBBSREAD      " + std::string(settings.readKind == IbbsReadKind::Jam   ? "JAM " + settings.readPath
                                      : settings.readKind == IbbsReadKind::Pkt ? "PKT " + settings.readPath
                                                                               : "(none)"));
    Say("BBSNAME       " + settings.bbsName);
    if (!settings.problem.empty()) Say("setting:      " + settings.problem);
    std::string why;
    if (!settings.postDir.empty()) {
        const bool writable = DirectoryWritable(settings.postDir, why);
        Say("post place:   " + (writable ? std::string("usable") : why));
        usable = usable && writable;
    }
    std::vector<std::string> queued;
    ListFiles(kIbbsQueueDir, ".pkt", queued, why);
    Say("queued posts: " + std::to_string(queued.size()));
    if (settings.readKind != IbbsReadKind::None) {
        std::string problem;
        const int waiting = IbbsCountWaiting(settings, problem);
        Say("read place:   " + (problem.empty() ? std::string("usable") : problem));
        Say("waiting:      " + std::to_string(waiting) + " posts");
        usable = usable && problem.empty();
    }
    std::string last, readWhy;
    bool cut = false;
    // An old failure is shown for information and leaves the exit code alone.
    if (ReadWholeFile(kIbbsErrorFile, 4096, last, cut, readWhy) && !last.empty()) {
        if (last.back() == '\n') last.pop_back();
        Say("last error:   " + last);
    } else {
        Say("last error:   (none)");
    }
    // With IBBS OFF the answer is 1 even when every place is usable.
    return usable && settings.mode != IbbsMode::Off ? 0 : 1;
}
