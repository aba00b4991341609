#pragma once
// Program end from anywhere, with an exit chain, and the run time's error report.
//
// `Halt` runs the exit chain (handlers last installed first, each once) and ends the
// process with the code. Tests wrap the code under test in `CatchHalt`, which turns the
// end into a return value, so halting code can be tested inside one test process.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using ExitHandler = std::function<void()>;

// Installs a handler at the head of the exit chain.
void PushExitHandler(ExitHandler handler);

// Runs the exit chain, then ends the program with the code. Never returns.
[[noreturn]] void Halt(int code);

// A message the sysop's screen has shown that also goes to stderr, where BBSes log a
// door's complaints: one plain line, written once when the program ends, after the exit
// chain has given the terminal back. The same text noted twice is written once.
void NoteOnStderr(std::string_view text);
// Told of every text NoteOnStderr takes, at once, as it is noted (the door's log keeps
// them); one listener, nullptr for none.
void SetStderrNoteListener(std::function<void(std::string_view text)> listener);
// A note about how the program ends rather than a failure (a caller who hung up): stderr
// alone, the listener is not told, since whoever ends the program records the end.
void NoteEndOnStderr(std::string_view text);
// The caller's line on this descriptor: when stderr is the same file (a BBS that gives
// the door a pty on stdin, stdout and stderr), the notes are not written there, where the
// caller would read them.
void MarkCallersFile(int fd);
// The exit code of the end in progress (0 before any).
int HaltCode();
// Test support: the texts noted and not yet written, which are then forgotten.
std::vector<std::string> TakeStderrNotes();

// DOS run-time error numbers.
enum RunErrorCode : int {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kDiskReadError = 100,
    kDiskWriteError = 101,
    kFileNotOpen = 103,
};

// Writes "Runtime error N" on the local screen and halts with exit code N.
[[noreturn]] void RunError(int code);
// The same with the reason behind it: "Runtime error N: reason".
[[noreturn]] void RunError(int code, std::string_view reason);

// Where "Runtime error N" is written; the console installs its writer at start.
void SetRunErrorWriter(std::function<void(const char* text)> writer);

// SIGHUP, SIGTERM, SIGINT and SIGQUIT end the program like a lost line (exit chain,
// code 0). SIGPIPE is ignored (a write to a closed line is a lost carrier), and so is
// SIGXFSZ (a write beyond the file-size limit fails instead). A signal only sets a
// flag; `PollSignals` acts on it from the main flow, and every wait calls it.
void InstallSignalHandlers();
void PollSignals();
bool SignalPending();
// From the arrival of an ending signal to the end of the program: waits for a line give
// up at once, also those of the exit chain, as for a line that is gone.
bool EndingOnSignal();

// Test support: runs fn; returns the exit code if it halted, nothing if it returned.
// The exit chain runs as in a real end. Nested use is allowed.
std::optional<int> CatchHalt(const std::function<void()>& fn);

// Test support: forgets every installed exit handler.
void ExitChainReset();
