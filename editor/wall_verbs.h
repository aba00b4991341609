#pragma once
// kestrim's verbs on the wall, for the sysop at a shell (or a script), without the menus:
//
//   kestrim --list       prints slot 1 (the oldest) to 15, one line each: the slot
//                        number, the liner and the author without their colour codes,
//                        in UTF-8
//   kestrim --remove N   takes slot N (1 to 15) down, as the store's own change under
//                        its lock (RemoveLiner), and prints what it took down
//   kestrim --clear      gives the wall its default (empty) entries, under the lock
//   kestrim --add TEXT [--author NAME]
//                        adds the sysop's liner (UTF-8 on the command line, stored in
//                        code page 437) as a door adds one: the colours of MURVANE.CFG,
//                        slot 15, the oldest falls off; the author is SYSOP unless named
//
// The changes go to the door's log (MURVANE.LOG, or what MURVANE.DAT's LOG line says) as
// node "-", caller "kestrim".
//
// Neither creates LINERS.DAT. A missing or damaged store, a bad slot number or a store
// that cannot be written is said on standard error, changes nothing and gives exit
// code 1.
#include <string>
#include <string_view>

struct WallVerbState {
    enum class Verb { None, List, Remove, Clear, Add };
    Verb verb = Verb::None;
};

extern WallVerbState wallVerbState;
void WallVerbReset();

// Takes --list, --remove, --remove=N, --clear, --add, --add=TEXT, --author and
// --author=NAME for the option walk (true); any other option is
// not a verb (false). The verb is checked whole by RunWallVerb.
bool TakeWallVerbOption(std::string_view option, std::string& error);

// Runs the verb of the command line (platform/runtime/command_line.h) and gives the exit
// code: 0 done, 1 refused with a message.
int RunWallVerb();
