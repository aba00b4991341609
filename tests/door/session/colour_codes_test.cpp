// The colour codes as the door renders them, on the local screen and to the caller.
#include "common/colour_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "door/comm/port.h"
#include "door/session/door_colour.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "platform/runtime/halt.h"
#include "support/port_double.h"
#include "support/program_state.h"

namespace {

// The door's session on the headless console (rows 1 to 24) with a recording port.
class ColourCodeTest : public ProgramTest {
protected:
    void SetUp() override { Restart(); }

    // Tests with several cases call this before each one, so screen, cursor, colours and port
    // records left by one case cannot decide the next. Settings such as localMode must be made
    // after it, since DoorSessionReset comes in between.
    void Restart() {
        ConsoleStartHeadless();
        ConsoleSetWindow(1, kScreenRows - 1);
        CommReset();
        port.InstallAs(CommDriver::UartDriver);
        // Sent() is compared as a whole string, so bytes recorded for an earlier case would make
        // the next one fail.
        port.ClearRecords();
        DoorSessionReset();
        OutputReset();
        ExitChainReset();
    }

    // Colour numbers of the cells of row 1 from column 1: 16 added for blinking.
    static std::vector<int> RowColours(std::size_t count) {
        std::vector<int> colours;
        for (std::size_t column = 1; column <= count; ++column) {
            const ConsoleCell cell = ConsoleCellAt(static_cast<int>(column), 1);
            // Light red 12 with blinking gives 12 + 16 = 28, so one number checks both properties
            // of a cell.
            colours.push_back(cell.foreground + (cell.blink ? 16 : 0));
        }
        return colours;
    }
    static std::string RowText(std::size_t count) { return ConsoleRowText(1).substr(0, count); }

    PortDouble port;
};

// Both writers start from light grey (7).
struct WriterCase {
    const char* name;
    std::string text;
    std::string doorShows;
    // One colour for each character shown, so the size must equal that of the text; the final
    // colour is the one left for whatever is written next.
    std::vector<int> doorColours;
    int doorFinal;
    std::string localShows;
    std::vector<int> localColours;
    int localFinal;
};

// The two writers differ outside the plain codes. The door shows a backtick that starts no code:
// "``4x" gives "`x" with the x in 4. The local writer drops that backtick with the character after
// it, leaving "4x" in 7, and drops blinking codes the same way without a colour change. After
// three codes in a row it shows the fourth as text, in colour 3.
const std::vector<WriterCase> kWriterCases = {
    {"codes between letters", "`4Hi`%!", "Hi!", {4, 4, 15}, 15, "Hi!", {4, 4, 15}, 15},
    {"code at the end", "ab`3", "ab", {7, 7}, 3, "ab", {7, 7}, 3},
    {"backtick before a non-code", "a`zb", "a`zb", {7, 7, 7, 7}, 7, "ab", {7, 7}, 7},
    {"blinking codes", "`^x`&y", "xy", {28, 31}, 31, "xy", {7, 7}, 7},
    {"backtick at the end", "ab`", "ab`", {7, 7, 7}, 7, "ab", {7, 7}, 7},
    {"backtick before a code", "``4x", "`x", {7, 4}, 4, "4x", {7, 7}, 7},
    {"fourth code in a row", "`1`2`3`4x", "x", {4}, 4, "`4x", {3, 3, 3}, 3},
    {"blinking code before a message", "`^Can't Find MURVANE.CFG!", "Can't Find MURVANE.CFG!",
     std::vector<int>(23, 28), 28, "Can't Find MURVANE.CFG!", std::vector<int>(23, 7), 7},
    {"empty text", "", "", {}, 7, "", {}, 7},
};

TEST_F(ColourCodeTest, DoorRendererOnTheLocalScreen) {
    for (const WriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.name);
        Restart();
        doorSession.localMode = true;
        WriteColoured(c.text, 0);
        EXPECT_EQ(RowText(c.doorShows.size()), c.doorShows);
        EXPECT_EQ(RowColours(c.doorShows.size()), c.doorColours);
        // RowText cuts the row to the expected length, so the cursor shows that nothing more was
        // written: "Hi!" must leave it in column 4, an empty text in column 1.
        EXPECT_EQ(ConsoleWhereX(), static_cast<int>(c.doorShows.size()) + 1);
        EXPECT_EQ(outputState.currentForeground, c.doorFinal);
    }
}

TEST_F(ColourCodeTest, LocalWriterOnTheLocalScreen) {
    for (const WriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.name);
        Restart();
        // The local writer's colour is checked through the console's own text colour, not
        // outputState, so the starting grey is set there.
        ConsoleSetTextColour(7);
        WriteLocalColoured(c.text, 0);
        EXPECT_EQ(RowText(c.localShows.size()), c.localShows);
        EXPECT_EQ(RowColours(c.localShows.size()), c.localColours);
        EXPECT_EQ(ConsoleWhereX(), static_cast<int>(c.localShows.size()) + 1);
        EXPECT_EQ(ConsoleTextColour(), c.localFinal);
    }
}

// Local mode stays off here, so the bytes reach the port. Colour numbers and ANSI numbers differ:
// 4 is sent as 31, 15 as bold 37, and blinking 12 as 1;5;31. Text in the starting grey goes out
// with no colour sequence before it.
TEST_F(ColourCodeTest, DoorRendererSendsCharactersAndColoursToTheCaller) {
    struct Case {
        const char* text;
        std::uint8_t blankLines;
        std::string sent;
    } cases[] = {
        {"a`zb", 0, "a`zb"},
        {"`4Hi`%!", 0, "\x1b[31mHi\x1b[1;37m!"},
        {"`^", 0, "\x1b[1;5;31m"},
        {"Hi", 1, "Hi  \r\n"},
        {"", 2, "  \r\n \r\n"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Restart();
        WriteColoured(c.text, c.blankLines);
        EXPECT_EQ(port.Sent(), c.sent);
    }
}

TEST_F(ColourCodeTest, BlankLinesAfterTheText) {
    doorSession.localMode = true;
    WriteColoured("Hi", 1);
    // The first line end is preceded by two spaces, the further ones by one, as the bytes sent for
    // an empty text with two blank lines show.
    EXPECT_EQ(ConsoleRowText(1).substr(0, 4), "Hi  ");
    EXPECT_EQ(ConsoleWhereY(), 2);
    EXPECT_EQ(ConsoleWhereX(), 1);

    Restart();
    doorSession.localMode = true;
    BlankLines(3);
    EXPECT_EQ(ConsoleWhereY(), 4);
    EXPECT_EQ(ConsoleWhereX(), 1);
}

// The second call starts where the first one ended, so the line ends add up: with 2 the cursor
// goes from row 1 to 3 and then 5. With 0 it stays on row 1, and "ab" leaves it in column 3.
TEST_F(ColourCodeTest, LocalWriterEndsWithTheLineEndsAskedFor) {
    for (std::uint8_t lineEnds : {0, 1, 2}) {
        Restart();
        WriteLocalColoured("", lineEnds);
        EXPECT_EQ(ConsoleWhereY(), 1 + lineEnds);
        WriteLocalColoured("ab", lineEnds);
        EXPECT_EQ(ConsoleWhereY(), 1 + 2 * lineEnds);
        EXPECT_EQ(ConsoleWhereX(), lineEnds == 0 ? 3 : 1);
    }
}

}  // namespace
