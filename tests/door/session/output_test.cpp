/*
 * Drives the session's output calls and compares the bytes that reach the recording port with what
 * the headless console shows. The calls share outputState, the colours in force: a colour call
 * sends only what differs from them, so a test sets that state before it acts. A table covers
 * single operations; the tests after it cover the local console, local mode, a switched-off local
 * display and a lost carrier.
 */
#include <functional>
#include <string>

#include "session_fixture.h"

namespace {

class OutputTest : public SessionTest {};

// One table row: the colour pair in force before act runs, the exact bytes it must send, and the
// pair in force afterwards. Calls that are refused keep the starting pair.
struct SequenceCase {
    const char* what;
    std::uint8_t fromForeground;
    std::uint8_t fromBackground;
    std::function<void()> act;
    std::string expected;
    std::uint8_t toForeground;
    std::uint8_t toBackground;
};

TEST_F(OutputTest, EachOperationSendsItsSequence) {
    // A foreground is a colour of 0 to 7, plus 8 for bright and 16 for blinking, so 28 is 16 + 8 +
    // 4. From 20 to 28 only brightness is added: 1;31. From 28 to 17 brightness must go, which
    // takes a 0; that also wipes blinking and background, so 5, 34 and 42 are sent again. Light
    // grey on black is what the reset itself leaves.
    const SequenceCase cases[] = {
        {"bright from normal", 4, 0, [] { SetForeground(12); }, "\x1b[1;31m", 12, 0},
        {"reset keeps the background", 12, 1, [] { SetForeground(4); }, "\x1b[0;31;44m", 4, 1},
        {"reset on black", 12, 0, [] { SetForeground(4); }, "\x1b[0;31m", 4, 0},
        {"light grey on black is a plain reset", 28, 0, [] { SetForeground(7); }, "\x1b[0m", 7, 0},
        {"light grey on blue", 4, 1, [] { SetForeground(7); }, "\x1b[37m", 7, 1},
        {"bright blinking from bright", 12, 0, [] { SetForeground(28); }, "\x1b[5;31m", 28, 0},
        {"bright blinking from blinking", 20, 0, [] { SetForeground(28); }, "\x1b[1;31m", 28, 0},
        {"blinking from bright blinking", 28, 2, [] { SetForeground(17); }, "\x1b[0;5;34;42m", 17, 2},
        {"background", 7, 0, [] { SetBackground(2); }, "\x1b[42m", 7, 2},
        {"black background under light grey", 7, 4, [] { SetBackground(0); }, "\x1b[0m", 7, 0},
        {"both, bright on blue", 7, 0, [] { SetColours(15, 1); }, "\x1b[1;37;44m", 15, 1},
        {"both, reset on blue", 15, 0, [] { SetColours(7, 1); }, "\x1b[0;37;44m", 7, 1},
        {"both, reset on black", 10, 4, [] { SetColours(2, 0); }, "\x1b[0;32m", 2, 0},
        {"both, light grey on black", 12, 3, [] { SetColours(7, 0); }, "\x1b[0m", 7, 0},
        {"both, foreground in force", 3, 0, [] { SetColours(3, 5); }, "\x1b[45m", 3, 5},
        {"both, background in force", 4, 1, [] { SetColours(12, 1); }, "\x1b[1;31m", 12, 1},
        {"cursor", 7, 0, [] { MoveCursor(7, 22); }, "\x1b[22;7f", 7, 0},
        {"cursor home", 7, 0, [] { MoveCursor(1, 19); }, "\x1b[19;1f", 7, 0},
        {"rows", 7, 0, [] { ClearRows(1, 20, 24); },
         "\x1b[20;1f\x1b[K\x1b[21;1f\x1b[K\x1b[22;1f\x1b[K\x1b[23;1f\x1b[K\x1b[24;1f\x1b[K", 7, 0},
        {"rows in the wrong order", 7, 0, [] { ClearRows(1, 24, 20); }, "", 7, 0},
        {"clear screen", 7, 0, [] { ClearScreen(); }, "\x1b[2J", 7, 0},
        {"text and line", 7, 0, [] { WriteText("ab"); WriteLine("c"); WriteChar('d'); }, "abc\r\nd", 7, 0},
        {"foreground in force", 12, 1, [] { SetForeground(12); }, "", 12, 1},
        {"background in force", 12, 1, [] { SetBackground(1); }, "", 12, 1},
        {"both in force", 3, 5, [] { SetColours(3, 5); }, "", 3, 5},
        {"colour out of range", 7, 0, [] { SetForeground(32); SetColours(32, 1); }, "", 7, 0},
        {"background out of range", 7, 0, [] { SetBackground(8); SetColours(12, 8); }, "", 7, 0},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so the bytes of the row before would count against this one.
        port.ClearRecords();
        // Set directly, so that preparing a row sends nothing.
        outputState.currentForeground = c.fromForeground;
        outputState.currentBackground = c.fromBackground;
        c.act();
        EXPECT_EQ(port.Sent(), c.expected);
        EXPECT_EQ(outputState.currentForeground, c.toForeground);
        EXPECT_EQ(outputState.currentBackground, c.toBackground);
    }
}

TEST_F(OutputTest, ColourInForceLeavesTheLocalConsoleAlone) {
    outputState.currentForeground = 12;
    outputState.currentBackground = 1;
    // The console gets a pair unlike the one in force, so a local colour change would show.
    ConsoleSetTextColour(2);
    ConsoleSetBackground(5);
    SetForeground(12);
    SetBackground(1);
    SetColours(12, 1);
    EXPECT_EQ(ConsoleTextColour(), 2);
    EXPECT_EQ(ConsoleBackground(), 5);
    EXPECT_EQ(port.Sent(), "");
}

TEST_F(OutputTest, ColoursReachTheLocalConsole) {
    SetColours(28, 3);
    EXPECT_EQ(ConsoleTextColour(), 28);
    EXPECT_EQ(ConsoleBackground(), 3);
    WriteText("X");
    // The text colour carries blinking as 16; a cell keeps it apart: 28 - 16 = 12, with blink set.
    EXPECT_EQ(ConsoleCellAt(1, 1).foreground, 12);
    EXPECT_TRUE(ConsoleCellAt(1, 1).blink);
    EXPECT_EQ(ConsoleCellAt(1, 1).background, 3);
}

TEST_F(OutputTest, MonoKeepsTheLocalColoursButStoresThem) {
    // The caller still gets the full sequence; only the console stays at 7 on 0.
    doorSession.localColour = false;
    SetColours(14, 4);
    EXPECT_EQ(port.Sent(), "\x1b[1;33;41m");
    EXPECT_EQ(ConsoleTextColour(), 7);
    EXPECT_EQ(ConsoleBackground(), 0);
    EXPECT_EQ(outputState.localForeground, 14);
    EXPECT_EQ(outputState.localBackground, 4);
}

TEST_F(OutputTest, LocalModeNeverTouchesThePort) {
    doorSession.localMode = true;
    // With the carrier gone, a text call that asked for it would end the session here.
    port.SetCarrier(false);
    WriteText("one");
    WriteLine("two");
    WriteChar('3');
    SetColours(15, 1);
    SetForeground(4);
    SetBackground(2);
    MoveCursor(1, 5);
    ClearToEndOfLine();
    ClearRows(1, 6, 7);
    ClearScreen();
    EXPECT_EQ(port.Sent(), "");
    EXPECT_EQ(port.CarrierChecks(), 0);
    EXPECT_TRUE(port.Log().empty());
    EXPECT_EQ(outputState.currentForeground, 4);
    EXPECT_EQ(outputState.currentBackground, 2);
}

TEST_F(OutputTest, LocalTextGoesThroughTheConsole) {
    MoveCursor(3, 4);
    WriteText("abc");
    WriteLine("de");
    WriteChar('f');
    EXPECT_EQ(Row(4), "  abcde");
    EXPECT_EQ(Row(5), "f");
    EXPECT_EQ(ConsoleWhereX(), 2);
    EXPECT_EQ(ConsoleWhereY(), 5);
}

TEST_F(OutputTest, TheCarrierIsTestedOncePerText) {
    WriteText("hello");
    EXPECT_EQ(port.CarrierChecks(), 1);
    WriteLine("hello");
    EXPECT_EQ(port.CarrierChecks(), 2);
}

TEST_F(OutputTest, LocalDisplayOffMovesTheCursorInstead) {
    doorSession.localDisplayOff = true;
    MoveCursor(3, 4);
    // Five characters take the column from 3 to 8 with nothing drawn, so the local cursor keeps
    // step with the text sent.
    WriteText("HELLO");
    EXPECT_EQ(Row(4), "");
    EXPECT_EQ(ConsoleWhereX(), 8);
    EXPECT_EQ(ConsoleWhereY(), 4);
    WriteChar('x');
    EXPECT_EQ(ConsoleWhereX(), 9);
    WriteLine("abc");
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 5);
    SetColours(12, 2);
    EXPECT_EQ(ConsoleTextColour(), 7);
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(port.Sent(), "\x1b[4;3fHELLOxabc\r\n\x1b[1;31;42m");
}

TEST_F(OutputTest, ClearScreenWithLocalDisplayOffShowsTheNotice) {
    doorSession.localDisplayOff = true;
    doorSession.statusForeground = 14;
    doorSession.statusBackground = 4;
    // The caller gets only the clear sequence; the notice is local, in the status colours, and the
    // cursor ends at home.
    ClearScreen();
    EXPECT_EQ(Row(10), std::string(22, ' ') + "Murvane 1.0 - Tobrell Productions");
    EXPECT_EQ(Row(12), std::string(25, ' ') + "Local screen mode turned off.");
    EXPECT_EQ(ConsoleCellAt(23, 10).foreground, 14);
    EXPECT_EQ(ConsoleCellAt(1, 1).background, 4);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 1);
    EXPECT_EQ(port.Sent(), "\x1b[2J");
}

TEST_F(OutputTest, CarrierLostBeforeATextEndsTheSessionLocally) {
    bool chainRan = false;
    PushExitHandler([&] { chainRan = true; });
    MoveCursor(1, 3);
    port.SetCarrier(false);
    // Discards MoveCursor's sequence, so that the empty Sent() below speaks for WriteText alone.
    // The cursor stood on row 3, and the message starts on the row after it.
    port.ClearRecords();
    EXPECT_EQ(CatchHalt([] { WriteText("not sent"); }), 0);
    EXPECT_TRUE(chainRan);
    EXPECT_EQ(port.Sent(), "");
    EXPECT_EQ(Row(4), "Carrier Dropped, returning to BBS.");
    EXPECT_EQ(Row(3), "");
}

// Display files send byte by byte without asking for the carrier; the port drops what it
// cannot send.
TEST_F(OutputTest, WriteCharDoesNotTestTheCarrier) {
    port.SetCarrier(false);
    // CatchHalt gives nullopt when the code ran to its end, the exit code when it halted.
    EXPECT_EQ(CatchHalt([] { WriteChar('x'); }), std::nullopt);
    EXPECT_EQ(port.CarrierChecks(), 0);
}

}  // namespace
