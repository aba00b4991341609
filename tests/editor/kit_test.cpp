/*
 * Feeds queued keystrokes to the line and key readers, then compares both the returned text and
 * what the console shows with the expected results. The table cases differ in length limit,
 * capitals and special keys, and run through one parameterized test body. The remaining tests set
 * up their own cursor position or key queue to check where the echo goes, how backspace crosses a
 * wrapped row, and how single keys arrive.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "editor/kit.h"
#include "support/program_state.h"

namespace {

class KitTest : public ProgramTest {};

struct LineCase {
    const char* name;
    std::string keys;  // ends in Enter
    int maxLength;
    bool capitals;
    std::string expected;
    std::string echoed;  // what row 1 shows from column 1 on
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class KitLineTest : public KitTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(KitLineTest, ReadsTheLine) {
    const LineCase& c = GetParam();
    ConsoleQueueKeys(c.keys);
    // The old content must be gone after the read, which the EmptyLine case shows: Enter alone has
    // to give "", not "old".
    std::string line = "old";
    KitReadLine(line, c.maxLength, c.capitals);
    EXPECT_EQ(line, c.expected);
    // The row is trimmed after its last non-blank character. On a blank row the search gives npos,
    // which plus 1 wraps to 0, so the result is "".
    const std::string row = ConsoleRowText(1);
    EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.echoed);
}

const std::string kNinety(90, 'x');

// The extended-key case passes its length, 5, because the text holds a NUL that would otherwise
// end it after the "a".
INSTANTIATE_TEST_SUITE_P(
    Rules, KitLineTest,
    ::testing::Values(
        LineCase{"Plain", "hello\r", 10, false, "hello", "hello"},
        LineCase{"EmptyLine", "\r", 10, false, "", ""},
        LineCase{"FullLineRefusesMore", "abc\r", 2, false, "ab", "ab"},
        LineCase{"BackspaceFreesAPlace", "abc\bd\r", 2, false, "ad", "ad"},
        LineCase{"DeleteKeyIsBackspace", "ab\x7f" "c\r", 5, false, "ac", "ac"},
        LineCase{"BackspaceOnEmptyLine", "\b\bab\r", 5, false, "ab", "ab"},
        LineCase{"CtrlXClearsTheLine", "abc\x18" "de\r", 5, false, "de", "de"},
        LineCase{"Capitals", "c:\\bbs\\\r", 100, true, "C:\\BBS\\", "C:\\BBS\\"},
        LineCase{"CapitalsOffKeepsCase", "MiXed\r", 10, false, "MiXed", "MiXed"},
        LineCase{"ControlCharactersRefused", "a\x01\t\x1b" "b\r", 5, false, "ab", "ab"},
        LineCase{"BacktickAndPunctuation", "`4Hi, you!\r", 20, false, "`4Hi, you!", "`4Hi, you!"},
        LineCase{"ExtendedKeyIgnoredWhole", std::string("a\0Kb\r", 5), 5, false, "ab", "ab"},
        LineCase{"KeepsEightyEchoesMore", kNinety + "\r", 200, false, std::string(80, 'x'),
                 std::string(80, 'x')},
        LineCase{"EchoStopsAtTheAskedLength", std::string(100, 'y') + "\r", 85, false,
                 std::string(80, 'y'), std::string(80, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

// Two characters echoed from column 10 leave the cursor at column 12; staying on row 4 shows that
// Enter itself was not echoed.
TEST_F(KitTest, EchoesAtTheCursorAndWritesNoLineEnd) {
    ConsoleGotoXY(10, 4);
    ConsoleQueueKeys("ab\r");
    std::string line;
    KitReadLine(line, 5, false);
    EXPECT_EQ(ConsoleRowText(4).substr(9, 2), "ab");
    EXPECT_EQ(ConsoleWhereX(), 12);
    EXPECT_EQ(ConsoleWhereY(), 4);
}

// Characters past the 80th are echoed and wrap; taking them back must clear them on the
// screen too, across the row boundary, and what is kept stays the first 80.
TEST_F(KitTest, BackspaceAcrossAWrappedRow) {
    // Of 90 characters, ten wrap to row 2. Eleven backspaces take those ten and the one in column
    // 80, leaving 79.
    ConsoleQueueKeys(kNinety + std::string(11, '\b') + "\r");
    std::string line;
    KitReadLine(line, 200, false);
    EXPECT_EQ(line, std::string(79, 'x'));
    EXPECT_EQ(ConsoleRowText(1), std::string(79, 'x') + " ");
    EXPECT_EQ(ConsoleRowText(2).find_first_not_of(' '), std::string::npos);
}

TEST_F(KitTest, KeyReadGivesTheCharacterAsTyped) {
    ConsoleQueueKeys(std::string("q\r\0;Z", 5));
    EXPECT_EQ(KitReadKey(), 'q');
    EXPECT_EQ(KitReadKey(), 13);
    EXPECT_EQ(KitReadKey(), 0);  // F1, its scan code 59 taken with it
    EXPECT_EQ(KitReadKey(), 'Z');
}

}  // namespace
