// kestrim: the sysop's configuration editor for the Murvane door. Run it in the door's
// directory. Its verbs on the wall (--list, --remove N, --clear, --add) run without the menus.
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "editor/editor_main.h"
#include "editor/wall_verbs.h"
#include "platform/pc/intr.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/program_options.h"
#include "platform/runtime/stdout_terminal.h"

namespace {

// The text repeats values that the code holds elsewhere, such as the 15 slots of kWallSlots, the
// author in kSysopAuthor and the exit code of Refuse. It is not built from them, so a change there
// has to be made here by hand as well.
constexpr std::string_view kUsage =
    "Usage: kestrim\n"
    "       kestrim --list\n"
    "       kestrim --remove N\n"
    "       kestrim --clear\n"
    "       kestrim --add TEXT [--author NAME]\n"
    "\n"
    "The configuration editor of the Murvane door. Run it in the door's directory on the\n"
    "sysop's terminal (80 x 24 or larger). It reads and writes:\n"
    "  MURVANE.CFG  the settings record: colours of new liners and authors, the three\n"
    "               prompts and their positions, every liner's and author's position, and\n"
    "               the drop-file path (created with its defaults when missing)\n"
    "  MURVANE.DAT  the control file: kestrim writes BBSTYPE, BBSNAME, LOCKBAUD, COMPORT\n"
    "               or a PORTn line, and MONO, and from its second page (N) CHARSET, LOG,\n"
    "               INACTIVITY, FILTER and LIMIT; every other line you wrote by hand is kept\n"
    "               (created when missing)\n"
    "Nothing is written until Q (Save & Quit); X quits without saving.\n"
    "\n"
    "The wall, LINERS.DAT, from the shell (the menus are not shown):\n"
    "  --list      prints slot 1 (the oldest) to 15, one line each: the slot number,\n"
    "              the liner and the author without their colour codes, in UTF-8\n"
    "  --remove N  takes slot N (1 to 15) down: the older entries move one slot towards\n"
    "              the newest and slot 1 becomes empty; prints what it removed. Safe\n"
    "              while doors add liners (the same lock as theirs). Check the slot with\n"
    "              --list first: a liner added meanwhile moves every entry one slot down.\n"
    "  --clear     gives the wall its default entries (under the same lock)\n"
    "  --add TEXT  adds the sysop's liner to slot 15 as a door adds one (UTF-8, colour\n"
    "              codes allowed; --add=TEXT for a text that begins with --); the author\n"
    "              is SYSOP unless --author NAME names one\n"
    "  Exit code 0 when done, 1 when LINERS.DAT is missing, damaged, unreadable or (for\n"
    "  the verbs that change it) not writable, N is not a slot, or the text or author is\n"
    "  empty; nothing is changed then.\n"
    "\n"
    "Exit codes: 0 after Q or X; 1 without a usable terminal (nothing is written); 2 for\n"
    "an unknown option; 2, 3, 5, 100, 101 or 103 for a file error (\"Runtime error N\").\n"
    "The manual page: man kestrim (kestrim(1)).\n"
    "\n"
    "  --help     this text          --version  the version\n";

}  // namespace

// Control takes one of three ways: an option that ends the program at once, a verb on the wall, or
// the menus. Only the last needs a terminal, so the terminal checks come after the other two and
// --list can be piped or run from a script.
int main(int argc, char** argv) {
    // Comes first because the verbs read their parameters back through ParamCount and ParamStr.
    SetCommandLine(argc, argv);
    // A result of 0 or more is an exit code and ends the program; a negative one means go on.
    // TakeWallVerbOption is called during this walk and leaves the chosen verb in wallVerbState.
    if (int code = TakePlatformOptions("kestrim", kUsage, TakeWallVerbOption); code >= 0) return code;
    // The verb was set by the walk above, so this test cannot move before it. The signal handlers
    // and PC services below are not installed for a verb.
    if (wallVerbState.verb != WallVerbState::Verb::None) return RunWallVerb();

    InstallSignalHandlers();
    InstallPcServices();
    // A full-screen editor with nobody to see it would wait for keys forever: it stops
    // before it creates or changes any file.
    // A window too small for the menus still lets the sysop out, without saving.
    ConsoleOnNoticeLeave(QuitWithoutSave);
    // Stays empty as long as no check has failed; the first failure supplies the text and the
    // later checks are skipped.
    std::string problem;
    // The console is started only when both streams are terminals, so a redirected run ends before
    // the screen is touched.
    if (!StdoutIsTerminal())
        problem = "standard output is not a terminal";
    else if (!StdinIsTerminal())
        problem = "standard input is not a terminal";
    else if (!ConsoleStartTerminal(SmallTerminal::kAskForFullSize))
        problem = ConsoleTerminalProblem();
    // The message goes to standard error, where it is still seen when standard output is
    // redirected to a file or a pipe.
    if (!problem.empty()) {
        std::fprintf(stderr, "kestrim: %s; kestrim needs the sysop's terminal (over ssh: ssh -t)\n",
                     problem.c_str());
        return 1;
    }
    EditorMain();
}
