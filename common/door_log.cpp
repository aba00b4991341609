/*
 * Builds log lines from the shared doorLogState and appends them to the log file. The event
 * functions quote their texts, join them into fields and hand them to LogEvent, which puts the
 * time, node and caller in front. The log name and session should therefore be set before the
 * first event, and the session's end before LogSessionEnd picks its reason.
 */
#include "common/door_log.h"

#include "console/cp437.h"
#include "platform/dos/line_append.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"

DoorLogState doorLogState;

void DoorLogReset() { doorLogState = DoorLogState{}; }

// Upper case serves only the comparison, so "off" and "Off" also switch the log off, while a file
// name keeps its spelling. OFF leaves the stored name alone; an empty value switches the log on
// under the default name.
void SetLogFile(std::string_view value) {
    std::string upper(value);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "OFF") {
        doorLogState.on = false;
        return;
    }
    doorLogState.on = true;
    doorLogState.fileName = value.empty() ? DoorLogState{}.fileName : std::string(value);
}

void SetLogSession(std::string_view node, std::string_view caller) {
    doorLogState.node = node;
    doorLogState.caller = caller;
}

void LogNotedFailures() {
    SetStderrNoteListener([](std::string_view text) { LogFailure(text); });
}

// Bytes from 128 up are taken as CP437, so text already in UTF-8 would be converted twice. A
// control byte gives two hex digits: 27 is 1 * 16 + 11 and becomes \x1B.
std::string LogQuoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 32 || byte == 127) {
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 15];
        } else if (byte >= 128) {
            quoted += Cp437ToUtf8(std::string_view(&c, 1));
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

// Kind and fields go in unescaped, so a raw line end in either would split the entry.
void LogEvent(std::string_view kind, std::string_view fields) {
    if (!doorLogState.on || doorLogState.writing) return;
    std::string line = LocalTimeStamp();
    line += " node=";
    line += doorLogState.node;
    line += " caller=";
    line += LogQuoted(doorLogState.caller);
    line += ' ';
    line += kind;
    if (!fields.empty()) {
        line += ' ';
        line += fields;
    }
    std::string reason;
    // Set before the append because a failed one calls NoteOnStderr, whose listener may lead back
    // here through LogFailure; the flag makes that inner call return instead of recursing.
    doorLogState.writing = true;
    if (!AppendTextLine(doorLogState.fileName, line, reason))
        NoteOnStderr("The log " + doorLogState.fileName + " cannot be written: " + reason);
    doorLogState.writing = false;
}

void LogStart(std::string_view line, std::string_view bbsType) {
    LogEvent("start", "line=" + LogQuoted(line) + " bbstype=" + std::string(bbsType));
}

void LogLiner(int slot, std::string_view author, std::string_view liner) {
    LogEvent("liner", "slot=" + std::to_string(slot) + " author=" + LogQuoted(author) +
                          " text=" + LogQuoted(liner));
}

void LogRefusal(std::string_view reason, std::string_view text) {
    LogEvent("refused", "reason=" + LogQuoted(reason) + " text=" + LogQuoted(text));
}

void LogFailure(std::string_view text) { LogEvent("error", "text=" + LogQuoted(text)); }

void SetSessionEnd(SessionEnd end) {
    if (doorLogState.end == SessionEnd::None) doorLogState.end = end;
}

std::string_view SessionEndName(SessionEnd end) {
    switch (end) {
        case SessionEnd::None:
        case SessionEnd::Done: return "done";
        case SessionEnd::Failed: return "failed";
        case SessionEnd::CarrierLost: return "carrier lost";
        case SessionEnd::Stalled: return "stalled";
        case SessionEnd::TimeUp: return "time up";
        case SessionEnd::Idle: return "idle";
        case SessionEnd::Ejected: return "ejected";
        case SessionEnd::Signal: return "signal";
    }
    return "done";
}

// The order decides: an end already set wins over a signal, and a signal over a non-zero halt
// code. With no end set and no signal, code 200 logs "runtime error 200".
void LogSessionEnd() {
    std::string reason;
    if (doorLogState.end != SessionEnd::None) {
        reason = SessionEndName(doorLogState.end);
    } else if (EndingOnSignal()) {
        reason = SessionEndName(SessionEnd::Signal);
    } else if (HaltCode() != 0) {
        reason = "runtime error " + std::to_string(HaltCode());
    } else {
        reason = SessionEndName(SessionEnd::Done);
    }
    LogEvent("end", "reason=" + LogQuoted(reason));
}
