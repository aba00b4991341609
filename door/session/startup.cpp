#include "door/session/startup.h"

#include "common/door_log.h"
#include "console/ansi.h"
#include "console/console.h"
#include "console/environment.h"
#include "door/comm/port.h"
#include "door/config/control_file.h"
#include "door/config/drop_file.h"
#include "door/session/caller_charset.h"
#include "door/session/caller_replies.h"
#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "door/session/supervision.h"
#include "platform/lines/line.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/letter_case.h"

StartupState startupState;

void StartupReset() { startupState = StartupState{}; }

namespace {

void ClearLocalScreen() {
    ConsoleSetWindow(1, kScreenRows);
    ConsoleClearWindow();
    ConsoleSetWindow(1, kScreenRows - 1);
}

// The RIP query's wait, as long as it always was: a fixed 222 ms, then 667 passes of
// 2 ms for the reply. It ends at once at a full reply or at the cursor report.
constexpr std::uint64_t kRipWaitMs = 222 + 667 * 2;
constexpr std::size_t kRipReplyMax = 14;

void LocalLine(std::string_view text) {
    ConsoleWriteText(text);
    ConsoleLineEnd();
}

// Who called and how: what the lines of the log that follow are about.
void LogSessionStart() {
    const DoorSession& s = doorSession;
    std::string caller = s.userFirstName.Str();
    if (!s.userLastName.Empty()) caller += " " + s.userLastName.Str();
    SetLogSession(std::to_string(s.node), caller);
    const DropKindRow* row = FindDropKind(s.dropFileKind);
    const std::string_view keyword = row != nullptr && !row->keyword.empty() ? row->keyword : "MAINTENANCE";
    LogStart(s.localMode ? "local" : DescribeComLine(s.comPort), keyword);
}

}  // namespace

void StartSession(std::string_view controlFileName) {
    DoorSession& s = doorSession;
    AnsiReset();
    startupState.savedVideoMode = ConsoleGetTextMode();

    outputState.interpretLocally = false;
    inputState.stackedInput = "";
    inputState.waitCounter = 0;
    supervisionState.helpShown = false;
    supervisionState.chatActive = false;
    supervisionState.statusRedraw = true;
    s.useFossil = false;
    s.useDigi = false;
    startupState.screenRows = 25;
    s.comPort = 0;
    s.node = 1;
    s.nodeSwitched = false;
    s.statusForeground = 7;
    s.statusBackground = 1;
    s.forcedGraphics = 0;
    s.callerCharset = LineCharset::Cp437;
    startupState.portOpened = false;
    startupState.cursorAnswers = false;

    ClearLocalScreen();
    PushExitHandler(EndSession);
    GetPortTable(s.portBase, s.portIrq);

    ReadControlFile(controlFileName, s);

    startupState.screenRows = 25;
    ClearLocalScreen();
    SetLocalTextColour(7);
    SetLocalBackground(0);
    outputState.defaultForeground = 7;
    outputState.defaultBackground = 0;

    const TimeOfDay now = GetTimeOfDay();
    s.startTime = {now.hour, now.minute, now.second};
    // Sessions count from the clock's next whole second, so every node's status clock
    // ticks at the same instant and the kernel wakes a board's idle nodes together, which
    // costs a third less than each at its own moment. Rounding up, the caller loses none
    // of his time; he gains under a second.
    s.startClockMs = (MonotonicMs() / 1000 + 1) * 1000;

    ReadDropFile(s);
    LogSessionStart();
    SetPortTable(s.portBase, s.portIrq);
    // The emulated UARTs stand where the driver will look for them (PORTn), unless the
    // wiring option placed one itself.
    for (int com = 1; com <= kComPorts; ++com)
        PlaceComUart(com, UartPlacement{s.portBase[com - 1], s.portIrq[com - 1]});

    std::string driverDescription;
    // From now on a wait for the caller's line also keeps the caller within the time:
    // the drivers' waits to send and the line's own wait for its output to go.
    SetSendWaitCheck(EnforceTimeLimit);
    SetLineWaitCheck(EnforceTimeLimit);
    if (!s.localMode) {
        // The Linux stand-in for the hardware: the line behind the COM port is opened (or
        // reported missing) before any driver looks at the port.
        if (s.comPort >= 1 && s.comPort <= kComPorts) OpenComLine(s.comPort);
        if (s.useFossil)
            SelectFossil(driverDescription);
        else if (s.useDigi)
            SelectDigi(driverDescription);
        else
            SelectUart();
        OpenSessionPort();
        if (!commState.openSucceeded) {
            ConsoleLineEnd();
            if (s.useFossil) {
                LocalLine("Fossil was not initialized properly! You should change to INTERNAL");
                LocalLine("communications routines.");
                NoteOnStderr("Fossil was not initialized properly! You should change to INTERNAL "
                             "communications routines.");
            } else if (s.useDigi) {
                LocalLine("DigiDriver was not initialized properly!");
                NoteOnStderr("DigiDriver was not initialized properly!");
            }
            SetSessionEnd(SessionEnd::Failed);
            ConsoleDelay(3000);
            Halt(0);
        }
        if (s.charset == kCharsetAuto) {
            const ProbeAnswer answer = ProbeCallerTerminal();
            startupState.cursorAnswers = answer != ProbeAnswer::None;
            UseCallerCharset(answer == ProbeAnswer::Utf8 ? LineCharset::Utf8 : LineCharset::Cp437);
        } else {
            UseCallerCharset(CharsetOfSetting(s.charset).line);
        }
    }

    if (s.forcedGraphics == 4 && s.localMode) s.graphicsMode = kRip;
    if (s.graphicsMode != kRip && DetectRip()) s.graphicsMode = kRip;
    CheckDesqviewPresent();
    outputState.currentForeground = outputState.defaultForeground;
    outputState.currentBackground = outputState.defaultBackground;
    if (s.graphicsMode == kAnsi) {
        SetForeground(s.statusForeground);
        SetBackground(s.statusBackground);
    }
    s.minutesAdjust = 0;
    s.userFirstName = UpperText(s.userFirstName.View());
    s.userLastName = UpperText(s.userLastName.View());
    if (!s.networkTimeSlice && environmentState.multitaskerKind == kDos5)
        environmentState.multitaskerKind = kDos5NoNetwork;
    ShowEnvironment(driverDescription);
}

void OpenSessionPort() {
    const DoorSession& s = doorSession;
    OpenPort(s.comPort);
    SetSpeed(s.lockedBaud != 0 ? s.lockedBaud : s.callerBaud);
    startupState.portOpened = true;
}

// The cursor query follows the RIP query, whatever the character set: a RIP terminal
// answers the RIP query first, so a cursor report with no RIP reply before it means no
// RIP and ends the wait at once; the report itself is consumed, never part of the reply.
// A terminal that answers neither waits as long as the RIP query always has. The wait
// sleeps until a byte comes; an answer still owed when it ends is taken out of the
// caller's keys when it comes (see caller_replies).
bool DetectRip() {
    if (doorSession.localMode) return false;
    SendRemote("\x1b[0;30m\r\n");
    ConsoleLineEnd();
    LocalLine("Checking for RIP");
    SendRemote("\x1b[!");
    SendRemote("\x1b[6n");
    // The reports of earlier queries that have not come yet come first.
    int reportsDue = TakeOwedCursorReports() + 1;

    std::string reply;
    CursorReportReader report;
    std::string taken;
    inputState.lastKeyRemote = false;
    AwaitCallerAnswer(kRipWaitMs, [&](std::uint8_t b) {
        inputState.lastKeyRemote = true;
        taken.clear();
        report.Take(b, taken);
        if (report.Complete()) {
            report = CursorReportReader{};
            if (--reportsDue == 0) return true;
        }
        for (char c : taken)
            if (c != 0 && reply.size() < kRipReplyMax) reply += c;
        return reply.size() >= kRipReplyMax;
    });

    const bool rip = reply.rfind("RIP", 0) == 0;
    if (rip) {
        // The line end that follows is the one both sides get below.
        ConsoleWriteText("Rip Detected");
    }
    // A report (and a RIP reply before it) that has not come is owed: it must never
    // reach the add question as keys. What the wait held of it goes back in front.
    OweCallerReplies(reportsDue, !rip && reportsDue > 0);
    std::string held;
    report.Release(held);
    for (char c : held) PutBackCallerByte(static_cast<std::uint8_t>(c));
    // The byte after a full reply, unless it begins the report still to come.
    if (rip && held.empty() && reportsDue > 0 && ByteWaiting()) {
        const std::uint8_t after = ReceiveByte();
        if (after == 0x1b) PutBackCallerByte(after);
    }
    WriteLine("");
    return rip;
}

void ShowEnvironment(std::string_view driverDescription) {
    SetColours(2, 0);
    switch (environmentState.multitaskerKind) {
        case kDesqview: LocalLine("DESQview Detected"); break;
        case kWindows: LocalLine("Windows 3.xx Detected"); break;
        case kOs2: LocalLine("OS/2 Detected"); break;
        case kWindowsNt: LocalLine("Win/NT Detected"); break;
        case kDos5: LocalLine("Dos 5.0 with Network Detected"); break;
        case kDos5NoNetwork: LocalLine("Dos 5.0+ Detected"); break;
        default: LocalLine("No Multiplexer Detected"); break;
    }
    if (doorSession.useFossil || doorSession.useDigi) {
        SetForeground(10);
        LocalLine(driverDescription);
    }
    SetColours(7, 0);
    GiveTimeSlice();
}

void EndSession() {
    if (!doorSession.localMode) {
        if (startupState.portOpened) DrainOutput();
        if (!commState.fossilNoInit) ClosePort(doorSession.comPort);
        startupState.portOpened = false;
    }
    if (ConsoleGetTextMode() != startupState.savedVideoMode)
        ConsoleSetTextMode(startupState.savedVideoMode);
    CursorNormal();
}
