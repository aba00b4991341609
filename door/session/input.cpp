#include "door/session/input.h"


#include "console/console.h"
#include "console/environment.h"
#include "door/comm/port.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "door/session/supervision.h"

InputState inputState;

void InputReset() { inputState = InputState{}; }

namespace {

constexpr std::uint8_t kFirstFunctionKeyScan = 59;  // F1
constexpr std::uint8_t kLastFunctionKeyScan = 68;   // F10

// The status line is brought up to date on the first pass of a wait and then once per
// cycle of this many passes.
constexpr std::int16_t kPassesPerStatusUpdate = 1001;
constexpr std::int16_t kPassesPerTimeSlice = 100;

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kEnter = 13;
// What xterm, PuTTY and most terminals of today send for their Backspace key.
constexpr std::uint8_t kDelete = 127;

bool Swallowed(std::uint8_t key) { return key == 1 || key == 14; }

}  // namespace

bool ReceiveRemoteKey(std::uint8_t& byte) {
    if (!ByteWaiting()) return false;
    byte = ReceiveByte();
    return true;
}

void ReadLocalKey(std::uint8_t& key) {
    key = ConsoleReadKey();
    if (key != 0 || !ConsoleKeyWaiting()) return;
    const std::uint8_t scan = ConsoleReadKey();
    if (scan >= kFirstFunctionKeyScan && scan <= kLastFunctionKeyScan)
        SysopKey(key, scan - kFirstFunctionKeyScan + 1);
}

// The counter runs through one status cycle and starts over whether or not the status
// line is on, so it never overflows and the idle passes give a time slice away at the
// same rate in either setting.
void WaitKey(std::uint8_t& key) {
    InputState& in = inputState;
    in.waitCounter = 0;
    key = 0;
    std::uint8_t c = 0;
    in.lastKeyRemote = false;
    do {
        if (!doorSession.localMode) {
            if (!CarrierPresent()) CarrierLost();
            if (ReceiveRemoteKey(c)) {
                in.lastKeyRemote = true;
                // The caller's DEL is his Backspace, in line input and chat alike; the
                // sysop's keyboard already gives 8.
                if (c == kDelete) c = kBackspace;
            }
        }
        if (ConsoleKeyWaiting()) ReadLocalKey(c);
        if (c != 0) {
            key = c;
        } else if (in.waitCounter % kPassesPerTimeSlice == kPassesPerTimeSlice - 1) {
            GiveTimeSlice();
        }
        ++in.waitCounter;
        if (doorSession.statusLineOn && in.waitCounter == 1) UpdateStatusLine();
        if (in.waitCounter >= kPassesPerStatusUpdate) in.waitCounter = 0;
    } while (key == 0);
}

void GetKey(std::uint8_t& key) {
    do {
        WaitKey(key);
    } while (Swallowed(key));
}

void GetTypedKey(std::uint8_t& key) {
    GetKey(key);
    const bool kept = key == kBackspace || key == kTab || key == kEnter || (key >= 32 && key <= 126);
    if (!kept) key = '.';
}

bool KeyWaiting() {
    return (!doorSession.localMode && ByteWaiting()) || ConsoleKeyWaiting();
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
