#include "door/session/input.h"

#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "console/environment.h"
#include "door/comm/port.h"
#include "door/session/caller_replies.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "door/session/supervision.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/idle.h"

InputState inputState;

void InputReset() {
    inputState = InputState{};
    CallerRepliesReset();
}

namespace {

constexpr std::uint8_t kFirstFunctionKeyScan = 59;  // F1
constexpr std::uint8_t kLastFunctionKeyScan = 68;   // F10

// The status line's clock counts seconds: it is brought up to date on the first pass of
// a wait and then just after each change of the second.

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kEnter = 13;
// What xterm, PuTTY and most terminals of today send for their Backspace key.
constexpr std::uint8_t kDelete = 127;

// The accented letters, the currency signs and the ordinal indicators of code page 437
// (Ç to º). A code page 437 terminal sends them as these bytes and a UTF-8 caller's line
// hands them over as the same, so they are kept in a typed line whatever the caller's
// character set; every other byte from 80h up (box drawing, symbols) stays a ".".
constexpr std::uint8_t kFirstKeptLetter = 0x80;
constexpr std::uint8_t kLastKeptLetter = 0xA7;

bool Swallowed(std::uint8_t key) { return key == 1 || key == 14; }

// Milliseconds from now until just after the clock's next second.
std::uint64_t UntilNextSecond() { return MsToNextSessionSecond() + 1; }

}  // namespace

bool ReceiveRemoteKey(std::uint8_t& byte) { return ReceiveCallerKey(byte); }

void ReadLocalKey(std::uint8_t& key) {
    key = ConsoleReadKey();
    if (key != 0 || !ConsoleKeyWaiting()) return;
    const std::uint8_t scan = ConsoleReadKey();
    if (scan >= kFirstFunctionKeyScan && scan <= kLastFunctionKeyScan)
        SysopKey(key, scan - kFirstFunctionKeyScan + 1);
}

// Every pass that finds nothing gives a time slice away, and the slice sleeps until a key
// or a byte arrives, a line hangs up, a signal comes, the status line's clock is due to
// change on the sysop's terminal, or the time limit or the inactivity limit (its warning
// included) falls due;
// with the status line off only the caller, the sysop and those limits wake it. So the
// door waits without spinning, a key is taken the moment it comes, the clock changes
// once a second and each limit is acted on when it falls due.
void WaitKey(std::uint8_t& key) {
    InputState& in = inputState;
    in.waitCounter = 0;
    key = 0;
    std::uint8_t c = 0;
    in.lastKeyRemote = false;
    std::uint64_t statusDue = 0;
    StartInactivityWatch();
    do {
        // A pass that took a byte or a key (a zero byte, a function key) looks again at
        // once: more may be waiting behind it.
        bool took = false;
        if (!doorSession.localMode) {
            if (!CarrierPresent()) CarrierLost();
            if (ReceiveRemoteKey(c)) {
                in.lastKeyRemote = took = true;
                // The caller's DEL is his Backspace, in line input and chat alike; the
                // sysop's keyboard already gives 8.
                if (c == kDelete) c = kBackspace;
            }
        }
        if (ConsoleKeyWaiting()) {
            ReadLocalKey(c);
            took = true;
        }
        if (c != 0) key = c;
        // The sysop's function keys count too, though they end no wait.
        if (took) NoteActivity();
        if (in.waitCounter < INT16_MAX) ++in.waitCounter;
        const bool statusOn = doorSession.statusLineOn;
        if (statusOn && MonotonicMs() >= statusDue) {
            UpdateStatusLine();
            statusDue = MonotonicMs() + UntilNextSecond();
        }
        EnforceTimeLimit();
        const std::uint64_t inactivityDue = EnforceInactivity();
        if (!took) {
            const std::uint64_t now = MonotonicMs();
            std::uint64_t sleep = std::min({MsUntilTimeUp() + 1, inactivityDue, MsUntilHeldBytesGo()});
            // A clock that no terminal shows wakes nobody: the status line is brought up
            // to date whenever the door is awake anyway.
            if (statusOn && ConsoleIsTerminal()) sleep = std::min(sleep, statusDue > now ? statusDue - now : 0);
            WakeIdleWithin(sleep > static_cast<std::uint64_t>(INT32_MAX) ? kIdleNoLimit : static_cast<int>(sleep));
            GiveTimeSlice();
        }
    } while (key == 0);
}

void GetKey(std::uint8_t& key) {
    do {
        WaitKey(key);
    } while (Swallowed(key));
}

void GetTypedKey(std::uint8_t& key) {
    GetKey(key);
    const bool kept = key == kBackspace || key == kTab || key == kEnter || (key >= 32 && key <= 126) ||
                      (key >= kFirstKeptLetter && key <= kLastKeptLetter);
    if (!kept) key = '.';
}

bool KeyWaiting() {
    return (!doorSession.localMode && CallerKeyWaiting()) || ConsoleKeyWaiting();
}

void TakeStackedInput(std::string& text) {
    text.clear();
    const std::string_view stacked = inputState.stackedInput.View();
    if (stacked.empty()) return;
    const std::size_t split = stacked.find(';');
    if (split == std::string_view::npos) {
        text = stacked;
        inputState.stackedInput = "";
        return;
    }
    text = stacked.substr(0, split);
    inputState.stackedInput = std::string(stacked.substr(split + 1));
}

// A stacked answer was typed for an earlier line that may have allowed more characters;
// it is cut to this line's maximum, so no line is ever longer than its caller allows.
void ReadLine(std::string& text, std::uint8_t maxLength) {
    TakeStackedInput(text);
    if (!text.empty()) {
        if (text.size() > maxLength) text.resize(maxLength);
        WriteText(text);
    } else {
        for (;;) {
            std::uint8_t k = 0;
            GetTypedKey(k);
            if (k == kEnter) break;
            if (k == kBackspace) {
                if (!text.empty()) {
                    text.pop_back();
                    WriteText("\b \b");
                }
                continue;
            }
            if (text.size() >= maxLength) continue;
            const char typed = static_cast<char>(k);
            text.push_back(typed);
            WriteText(std::string_view(&typed, 1));
        }
        if (text.find(';') != std::string::npos) {
            inputState.stackedInput = text;
            TakeStackedInput(text);
        }
    }
    WriteLine("");
}
