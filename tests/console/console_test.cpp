// The console model's rules, on the headless backend.
#include "console/console.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "console/backend.h"
#include "platform/pc/intr.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"
#include "support/program_state.h"

namespace {

// The tests drive the console through its public calls and then read the model back: row text,
// single cells, the cursor, the bell or the set of written rows. They share one console state and
// rely on starting with a blank screen of 25 rows by 80 columns and the cursor at 1,1. Rows and
// columns count from 1. ConsoleGotoXY and ConsoleWhereY count rows from the top of the window,
// while ConsoleRowText and ConsoleCellAt count from the top of the screen, so the two agree only
// when the window starts at row 1.
class ConsoleTest : public ProgramTest {
protected:
    // Trims trailing blanks so that tests can compare short text. On a blank row find_last_not_of
    // gives npos, and npos + 1 wraps to 0, so everything is erased and the row equals "".
    static std::string Row(int row) {
        std::string text = ConsoleRowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // Labels each row with its own number, so a later scroll shows in which label sits where. Rows
    // are window-relative: call it while the window is the whole screen. It writes no line ends,
    // so filling row 25 doesn't scroll.
    static void Fill(int firstRow, int lastRow) {
        for (int r = firstRow; r <= lastRow; ++r) {
            ConsoleGotoXY(1, r);
            ConsoleWriteText("row " + std::to_string(r));
        }
    }
};

TEST_F(ConsoleTest, WritingAdvancesAndWrapsToTheNextRow) {
    // Columns 79 and 80 take "a" and "b"; "c" wraps to column 1 of row 4 and leaves the cursor in
    // column 2. substr counts from 0, so 78 is column 79.
    ConsoleGotoXY(79, 3);
    ConsoleWriteText("abc");
    EXPECT_EQ(ConsoleRowText(3).substr(78), "ab");
    EXPECT_EQ(Row(4), "c");
    EXPECT_EQ(ConsoleWhereX(), 2);
    EXPECT_EQ(ConsoleWhereY(), 4);
}

TEST_F(ConsoleTest, CarriageReturnAndLineEnd) {
    ConsoleWriteText("hello\rJ");
    EXPECT_EQ(Row(1), "Jello");
    // The cursor stands in column 2 after the "J", so ending in column 1 shows that a line end
    // returns to the margin as well as moving down.
    ConsoleLineEnd();
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_F(ConsoleTest, BackspaceMovesLeftWithoutErasingAndStaysInColumnOne) {
    ConsoleWriteText("ab\b");
    EXPECT_EQ(ConsoleWhereX(), 2);
    EXPECT_EQ(Row(1), "ab");
    // From column 2 the first backspace reaches column 1 and the other two do nothing; they must
    // not climb to the row above.
    ConsoleWriteText("\b\b\b");
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST_F(ConsoleTest, LineFeedOnTheWindowsLastRowScrollsOnlyTheWindow) {
    Fill(1, 25);
    ConsoleSetWindow(1, 24);
    ConsoleGotoXY(5, 24);
    // A bare line feed keeps its column, so the cursor stays at 5 while the text moves up.
    ConsoleWriteChar(10);
    EXPECT_EQ(Row(1), "row 2");
    EXPECT_EQ(Row(23), "row 24");
    EXPECT_EQ(Row(24), "");
    EXPECT_EQ(Row(25), "row 25");
    EXPECT_EQ(ConsoleWhereX(), 5);
    EXPECT_EQ(ConsoleWhereY(), 24);

    // A window in the middle of the screen.
    ConsoleSetWindow(10, 12);
    ConsoleGotoXY(1, 3);
    ConsoleWriteText("\nx");
    // The first scroll left every label in rows 1 to 23 one row high, so rows 10 to 12 held "row
    // 11" to "row 13". This scroll drops "row 11"; rows 9 and 13, just outside the window, keep
    // what they had.
    EXPECT_EQ(Row(9), "row 10");
    EXPECT_EQ(Row(10), "row 12");
    EXPECT_EQ(Row(12), "x");
    EXPECT_EQ(Row(13), "row 14");
}

TEST_F(ConsoleTest, ScrolledInRowTakesTheCurrentBackground) {
    ConsoleSetBackground(4);
    ConsoleGotoXY(1, 25);
    ConsoleWriteChar(10);
    // Column 40 was never written, so its background can only come from the scroll's fill.
    EXPECT_EQ(ConsoleCellAt(40, 25).background, 4);
}

TEST_F(ConsoleTest, WrappingOnTheWindowsLastRowScrollsTheWindow) {
    Fill(1, 25);
    ConsoleSetWindow(1, 24);
    ConsoleGotoXY(80, 24);
    // The "y" fills column 80 of row 24 without scrolling. The "z" needs a new row, so the window
    // scrolls first and the "y" ends up on row 23.
    ConsoleWriteText("yz");
    EXPECT_EQ(Row(1), "row 2");
    EXPECT_EQ(ConsoleCellAt(80, 23).ch, 'y');
    EXPECT_EQ(Row(24), "z");
    EXPECT_EQ(Row(25), "row 25");
}

// The status line's clock ends in the bottom right cell.
TEST_F(ConsoleTest, FillingTheLastRowOfTheScreenDoesNotScroll) {
    Fill(1, 25);
    ConsoleGotoXY(74, 25);
    // Seven characters from column 74 end exactly in column 80. The wrap is held back until
    // another character comes, which is why the cursor still reports row 25.
    ConsoleWriteText("1234:56");
    EXPECT_EQ(Row(1), "row 1");
    EXPECT_EQ(ConsoleRowText(25).substr(73), "1234:56");
    EXPECT_EQ(ConsoleWhereY(), 25);

    // Only the next character wraps, and then the screen scrolls.
    ConsoleWriteChar('!');
    EXPECT_EQ(Row(1), "row 2");
    EXPECT_EQ(Row(25), "!");

    // A line end after the full row is one line end, not two.
    ConsoleGotoXY(80, 25);
    // The "#" leaves a wrap pending at column 80. If that wrap were carried out as well as the
    // line feed, row 1 would show "row 4" instead of "row 3".
    ConsoleWriteText("#\r\n");
    EXPECT_EQ(Row(1), "row 3");
    EXPECT_EQ(ConsoleCellAt(80, 24).ch, '#');
}

TEST_F(ConsoleTest, PositionsAreRelativeToTheWindowAndOutsideOnesAreIgnored) {
    ConsoleSetWindow(1, 24);
    ConsoleGotoXY(10, 20);
    struct Place {
        int column, row;
    };
    // Row 25 exists on the screen but lies outside the 24-row window, so it is refused like the
    // others. A refused move leaves both coordinates alone, even when one of them was in range.
    for (Place p : {Place{1, 25}, Place{0, 5}, Place{81, 5}, Place{5, 0}, Place{-1, -1}}) {
        SCOPED_TRACE(testing::Message() << p.column << "," << p.row);
        ConsoleGotoXY(p.column, p.row);
        EXPECT_EQ(ConsoleWhereX(), 10);
        EXPECT_EQ(ConsoleWhereY(), 20);
    }

    // Setting a window homes the cursor to its first row. In rows 5 to 10, window row 6 is screen
    // row 5 + 6 - 1 = 10, and window row 7 is already outside.
    ConsoleSetWindow(5, 10);
    EXPECT_EQ(ConsoleWhereY(), 1);
    ConsoleGotoXY(3, 6);
    ConsoleWriteChar('*');
    EXPECT_EQ(ConsoleCellAt(3, 10).ch, '*');
    EXPECT_EQ(ConsoleWhereY(), 6);
    ConsoleGotoXY(3, 7);
    EXPECT_EQ(ConsoleWhereY(), 6);
}

TEST_F(ConsoleTest, AWindowThatDoesNotFitIsIgnored) {
    ConsoleSetWindow(1, 24);
    // One range starts above the screen, one ends below it and one is upside down. The old window
    // must survive whole: bad edges are not clamped.
    for (auto [first, last] : {std::pair{0, 10}, std::pair{5, 26}, std::pair{12, 11}}) {
        ConsoleSetWindow(first, last);
        EXPECT_EQ(ConsoleWindowTop(), 1);
        EXPECT_EQ(ConsoleWindowBottom(), 24);
    }
}

TEST_F(ConsoleTest, ClearWindowFillsOnlyTheWindowInTheCurrentBackground) {
    Fill(1, 25);
    ConsoleSetWindow(3, 4);
    ConsoleSetTextColour(14);
    ConsoleSetBackground(1);
    // Parks the cursor away from the corner, so that finding it at 1,1 afterwards shows the clear
    // homed it.
    ConsoleGotoXY(7, 2);
    ConsoleClearWindow();
    EXPECT_EQ(Row(2), "row 2");
    EXPECT_EQ(Row(3), "");
    EXPECT_EQ(Row(4), "");
    EXPECT_EQ(Row(5), "row 5");
    EXPECT_EQ(ConsoleCellAt(80, 4).background, 1);
    EXPECT_EQ(ConsoleCellAt(80, 5).background, 0);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST_F(ConsoleTest, ClearToEndOfLineBlanksFromTheCursor) {
    ConsoleWriteText("abcdef");
    ConsoleGotoXY(3, 1);
    ConsoleSetBackground(2);
    ConsoleClearToEndOfLine();
    EXPECT_EQ(Row(1), "ab");
    EXPECT_EQ(ConsoleCellAt(2, 1).background, 0);
    // The cursor's own cell is cleared too, through to column 80, and the cursor doesn't move.
    EXPECT_EQ(ConsoleCellAt(3, 1).background, 2);
    EXPECT_EQ(ConsoleCellAt(80, 1).background, 2);
    EXPECT_EQ(ConsoleWhereX(), 3);
}

TEST_F(ConsoleTest, ColoursAndBlinkGoIntoTheCells) {
    struct Case {
        std::uint8_t set;
        std::uint8_t foreground;
        bool blink;
    };
    // Values from 16 up add blink to a colour of 0 to 15: 28 is 16 + 12, so the cell gets
    // foreground 12 and blinks. ConsoleTextColour still returns the whole 28.
    for (Case c : {Case{0, 0, false}, Case{15, 15, false}, Case{16, 0, true}, Case{28, 12, true}}) {
        SCOPED_TRACE(int(c.set));
        ConsoleSetTextColour(c.set);
        ConsoleSetBackground(6);
        ConsoleWriteChar('x');
        const ConsoleCell cell = ConsoleCellAt(ConsoleWhereX() - 1, 1);
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(cell.blink, c.blink);
        EXPECT_EQ(cell.background, 6);
        EXPECT_EQ(ConsoleTextColour(), c.set);
    }
}

TEST_F(ConsoleTest, ControlCharactersOtherThanTheFourAreGlyphs) {
    // The four are bell, backspace, line feed and carriage return. Escape and DEL take a cell each
    // like the rest, so four characters leave the cursor in column 5.
    ConsoleWriteText(std::string("\x01\x1b\x7f\xdb", 4));
    EXPECT_EQ(ConsoleRowText(1).substr(0, 4), std::string("\x01\x1b\x7f\xdb", 4));
    EXPECT_EQ(ConsoleWhereX(), 5);
}

TEST_F(ConsoleTest, BellRingsWithoutWriting) {
    EXPECT_FALSE(ConsoleBellRang());
    ConsoleWriteText("\a\a");
    EXPECT_TRUE(ConsoleBellRang());
    EXPECT_EQ(ConsoleBellCount(), 2);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(Row(1), "");
}

TEST_F(ConsoleTest, ExtendedKeysArriveAsZeroThenTheScanCode) {
    EXPECT_FALSE(ConsoleKeyWaiting());
    // The explicit length keeps the leading zero; without it the string would end there and be
    // empty. The ";" is code 59, the scan code of F1.
    ConsoleQueueKeys(std::string("\0;a", 3));
    EXPECT_TRUE(ConsoleKeyWaiting());
    // Asked twice because a test for a key must not consume it.
    EXPECT_TRUE(ConsoleKeyWaiting());
    EXPECT_EQ(ConsoleReadKey(), 0);
    EXPECT_EQ(ConsoleReadKey(), 59);
    EXPECT_EQ(ConsoleReadKey(), 'a');
    EXPECT_FALSE(ConsoleKeyWaiting());
}

// A keyboard that has a key only once the test types it, as a terminal's does.
struct TypingKeyboard {
    // Static because the backend table holds plain function pointers, which can't carry an object
    // or a capture.
    static inline std::string typed;
    static void Fetch(bool) {
        ConsoleQueueKeys(typed);
        // Emptied once handed over, or every later fetch would queue the same key again.
        typed.clear();
    }
    static void Nothing() {}
    static int NoDescriptor() { return -1; }
    static constexpr ConsoleBackend kBackend = {false, Nothing, Fetch, Nothing, Nothing, NoDescriptor};
};

// The key test runs once per byte shown and asks the backend only now and then: a key
// typed between any two tests is still seen within a few, and none is lost.
TEST_F(ConsoleTest, AKeyTypedWhileBytesGoOutIsSeenWithinAFewTests) {
    ConsoleUseBackend(&TypingKeyboard::kBackend);
    // Each round makes a different number of idle tests first, so the key arrives at varying
    // points between two fetches and the bound of 4 has to hold at all of them.
    for (int before = 0; before < 12; ++before) {
        SCOPED_TRACE(before);
        for (int i = 0; i < before; ++i) EXPECT_FALSE(ConsoleKeyWaiting());
        TypingKeyboard::typed = "k";
        // Counts the successful test too: a key seen at once gives 1. The limit of 100 ends the
        // loop if the key never shows.
        int tests = 1;
        while (!ConsoleKeyWaiting() && tests < 100) ++tests;
        EXPECT_LE(tests, 4);
        EXPECT_EQ(ConsoleReadKey(), 'k');
        EXPECT_FALSE(ConsoleKeyWaiting());
    }
    TypingKeyboard::typed.clear();
}

TEST_F(ConsoleTest, ReadKeyIdlesUntilAKeyArrives) {
    UseInstantIdle(true);
    int waits = 0;
    // Runs on each idle turn inside ConsoleReadKey. The third turn queues the key, and the count
    // of exactly 3 shows that reading stops idling as soon as one is there.
    const int hook = AddIdleHook([&] {
        if (++waits == 3) ConsoleQueueKeys("q");
    });
    EXPECT_EQ(ConsoleReadKey(), 'q');
    // The hook refers to the local counter, so it must go before the test returns.
    RemoveIdleHook(hook);
    EXPECT_EQ(waits, 3);
}

TEST_F(ConsoleTest, TextModeIsSavedAndSettingItStartsTheScreenAfresh) {
    EXPECT_EQ(ConsoleGetTextMode(), 3);
    ConsoleSetWindow(1, 24);
    ConsoleSetTextColour(12);
    ConsoleWriteText("x");
    ConsoleSetTextMode(7);
    EXPECT_EQ(ConsoleGetTextMode(), 7);
    EXPECT_EQ(ConsoleWindowBottom(), 25);
    EXPECT_EQ(ConsoleTextColour(), 7);
    EXPECT_EQ(Row(1), "");
}

TEST_F(ConsoleTest, StartingAgainBlanksTheModelAndStopIsRepeatable) {
    ConsoleSetWindow(2, 5);
    ConsoleWriteText("x");
    ConsoleQueueKeys("k");
    // Starts over with a window, text and a key still in place; none of them may carry over.
    ConsoleStartHeadless();
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(ConsoleWindowTop(), 1);
    EXPECT_FALSE(ConsoleKeyWaiting());
    EXPECT_FALSE(ConsoleIsTerminal());
    ConsoleStop();
    ConsoleStop();
    EXPECT_EQ(ConsoleKeyboardDescriptor(), -1);
}

TEST_F(ConsoleTest, RunTimeErrorIsWrittenOnTheLocalScreen) {
    ExitChainReset();
    ConsoleWriteText("working");
    // CatchHalt hands back the exit code, so the screen can be examined after the halt.
    const auto code = CatchHalt([] { RunError(kAccessDenied); });
    EXPECT_EQ(code, kAccessDenied);
    EXPECT_EQ(Row(1), "working");
    // The message starts on a fresh row because "working" left the cursor in mid-line.
    EXPECT_EQ(Row(2), "Runtime error 5");
}

TEST_F(ConsoleTest, CursorShapeFromTheVideoServicesShowsOrHidesTheCursor) {
    InstallPcServices();
    Registers hide;
    hide.ah = 0x01;
    hide.cx = 0x2000;
    Intr(0x10, hide);
    EXPECT_FALSE(consoleState.cursorVisible);
    Registers underline;
    underline.ah = 0x01;
    underline.cx = 0x0E0F;
    Intr(0x10, underline);
    EXPECT_TRUE(consoleState.cursorVisible);
}

// A refresh compares only the rows written since the last one, so every way of changing
// a cell must name its row, and nothing else may.
TEST_F(ConsoleTest, EveryChangeOfACellMarksItsRowWritten) {
    const auto rows = [](std::initializer_list<int> list) {
        std::uint32_t bits = 0;
        // Row r is bit r - 1, so rows 5 and 6 give 0x30, and 25 rows fit in 32 bits.
        for (int r : list) bits |= 1u << (r - 1);
        return bits;
    };
    struct Case {
        const char* what;
        void (*change)();
        std::uint32_t written;
    };
    const Case cases[] = {
        {"a character", [] { ConsoleGotoXY(3, 5); ConsoleWriteChar('x'); }, rows({5})},
        {"a wrap to the next row", [] { ConsoleGotoXY(80, 5); ConsoleWriteText("ab"); }, rows({5, 6})},
        {"clear to the end of the line", [] { ConsoleGotoXY(1, 7); ConsoleClearToEndOfLine(); }, rows({7})},
        {"a scroll of the window", [] { ConsoleSetWindow(3, 6); ConsoleGotoXY(1, 4); ConsoleWriteText("\n"); },
         rows({3, 4, 5, 6})},
        {"a clear of the window", [] { ConsoleSetWindow(20, 21); ConsoleClearWindow(); }, rows({20, 21})},
        {"cursor moves, colours, a carriage return and a bell", [] {
             ConsoleGotoXY(9, 9);
             ConsoleSetTextColour(4);
             ConsoleSetBackground(1);
             ConsoleWriteText("\r\a\b");
         }, 0},
    };
    for (const Case& c : cases) {
        // Earlier cases leave narrower windows, and the next case's rows would count from them.
        // The take after it empties the set, so only the change under test is counted.
        ConsoleSetWindow(1, 25);
        ConsoleTakeWrittenRows();
        c.change();
        EXPECT_EQ(ConsoleTakeWrittenRows(), c.written) << c.what;
        EXPECT_EQ(ConsoleTakeWrittenRows(), 0u) << c.what << ": taken once";
    }
}

}  // namespace
