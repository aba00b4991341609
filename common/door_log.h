#pragma once
// The door's log: one line per event, appended by every node to one file (MURVANE.LOG in
// the door's directory unless the control file's LOG key names another or says OFF), so
// the sysop can tell who added what, when and from which node, what was refused and why,
// and how each session ended. Each line is
//
//   2027-01-02T09:15:00+01:00 node=3 caller="JOHN DOE" <kind> <key="value" ...>
//
// with the kinds start, liner, refused, error and end (and kestrim's wall verbs). Texts are
// in UTF-8, quoted, with '"' and '\' escaped and control bytes as \xNN, so a line is one
// line whatever a caller typed. A line is appended with one write (platform/dos/
// line_append.h): nodes never interleave and nobody holds a lock. A log that cannot be
// written never stops anything: that is said once on stderr, and the next line tries again.
#include <cstdint>
#include <string>
#include <string_view>

// How a session ended. The first end set is the one logged: what happens on the way out
// (a drain that finds the line gone) does not change why the session ended.
enum class SessionEnd : std::uint8_t {
    None,
    Done,
    Failed,
    CarrierLost,
    Stalled,
    TimeUp,
    Idle,
    Ejected,
    Signal,
};

struct DoorLogState {
    bool on = true;
    std::string fileName = "MURVANE.LOG";
    std::string node = "-";
    std::string caller;
    SessionEnd end = SessionEnd::None;
    bool writing = false;  // a failure noted while a line is written is not logged again
};
extern DoorLogState doorLogState;
void DoorLogReset();

// The LOG key's value: a file name (as DOS names are resolved), or OFF.
void SetLogFile(std::string_view value);
// Who the lines that follow are about.
void SetLogSession(std::string_view node, std::string_view caller);

// Every text NoteOnStderr takes from now on is also logged as an error.
void LogNotedFailures();

void LogStart(std::string_view line, std::string_view bbsType);
void LogLiner(int slot, std::string_view author, std::string_view liner);
// A liner or an action the door would not take, with the reason the caller was given.
void LogRefusal(std::string_view reason, std::string_view text);
void LogFailure(std::string_view text);
// One line of any kind: the time, node and caller, then kind and fields as given (each
// value already quoted with LogQuoted where it is a text).
void LogEvent(std::string_view kind, std::string_view fields);
// A text as the log quotes it, with its quotes.
std::string LogQuoted(std::string_view text);

void SetSessionEnd(SessionEnd end);
// The end line, for the exit chain: the end set, else a signal, a run-time error by its
// exit code, or done.
void LogSessionEnd();
// The end's name as the log writes it ("carrier lost").
std::string_view SessionEndName(SessionEnd end);
