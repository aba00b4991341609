// The local ANSI interpreter: byte streams, whole and split across writes, and the
// screen, cursor and colours they leave.
#include "console/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "support/program_state.h"

namespace {

// Feeds byte streams to the ANSI interpreter on a headless console and compares the cursor,
// colours and row text they leave. A table of short streams pins down single sequences, each sent
// whole, byte by byte and cut at every point, because the interpreter keeps a half-read sequence
// between writes. Further tests cover the window limit, the reset, random bytes and real display
// files. Console and interpreter hold global state, so each table stream and each display file
// starts with a restart of both; a test that needs the 24-row window sets it after that restart.
std::string Trimmed(int row) {
    std::string text = ConsoleRowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class AnsiTest : public ProgramTest {
protected:
    void SetUp() override { Restart(); }
    // Both halves must start afresh: an unfinished sequence, bold or a saved position left by one
    // stream would change how the next one reads. AnsiReset would not do here, since it keeps the
    // colour index and the saved position.
    static void Restart() {
        ConsoleStartHeadless();
        AnsiStateReset();
    }
};

// The colour is 0 to 15, plus 16 when blinking: red (4) with blink is expected as 20, bright red
// as 12. The background runs from 0 to 7.
struct Screen {
    int column;
    int row;
    int colour;
    int background;
    // Rows that are not listed go unchecked, so an empty list says nothing about the text. To
    // demand a blank row, list it with an empty string.
    std::vector<std::pair<int, std::string>> rows;  // row and its text, trailing blanks cut
};

struct StreamCase {
    const char* name;
    std::string bytes;
    Screen expected;
};

// A std::string, not a literal, so that + joins it to the pieces in the table. It must stay above
// kStreams: objects in one source file are initialised in the order they are defined, and the
// table reads E while it is being built.
const std::string E = "\x1b";

// Each starts from a fresh console (light grey on black, cursor at 1,1) and a fresh
// interpreter.
const std::vector<StreamCase> kStreams = {
    {"plain text", "AB", {3, 1, 7, 0, {{1, "AB"}}}},
    {"bold then colour is bright", E + "[0m" + E + "[1;33mX", {2, 1, 14, 0, {{1, "X"}}}},
    {"colour then bold stays normal", E + "[0m" + E + "[33;1m", {1, 1, 6, 0, {}}},
    {"bold left set by 33;1 brightens the next colour", E + "[33;1m" + E + "[32m", {1, 1, 10, 0, {}}},
    {"reset gives grey on black", E + "[1;31;44m" + E + "[0m", {1, 1, 7, 0, {}}},
    {"bold alone at start is dark grey", E + "[1m", {1, 1, 8, 0, {}}},
    {"reset, bold, colour and background", E + "[0;1;33;44m", {1, 1, 14, 1, {}}},
    {"empty attributes brighten", E + "[0;31m" + E + "[m", {1, 1, 12, 0, {}}},
    {"unknown attribute brightens", E + "[0;32m" + E + "[7m", {1, 1, 10, 0, {}}},
    {"blink alone blinks the normal colour", E + "[0;31m" + E + "[5m", {1, 1, 20, 0, {}}},
    {"background alone after reset keeps grey", E + "[31m" + E + "[0;42m", {1, 1, 7, 2, {}}},
    {"colour alone after reset keeps black", E + "[44m" + E + "[0;35m", {1, 1, 5, 0, {}}},
    {"0J resets like 0m", E + "[1;31m" + E + "[0J", {1, 1, 7, 0, {}}},
    {"2m clears the screen", "AB" + E + "[2m", {1, 1, 7, 0, {{1, ""}}}},
    {"2J with bold sets the bright colour again", "AB" + E + "[34;1m" + E + "[2J", {1, 1, 9, 0, {{1, ""}}}},
    {"2J with blink sets blink again", E + "[0;32;5m" + E + "[2J", {1, 1, 18, 0, {}}},
    {"three-digit number reads as 10 and 0", E + "[1;31m" + E + "[100m", {1, 1, 7, 0, {}}},
    {"row and column", E + "[12;34H", {34, 12, 7, 0, {}}},
    {"f places like H", E + "[12;34f", {34, 12, 7, 0, {}}},
    {"H alone homes", E + "[5;5H" + E + "[H", {1, 1, 7, 0, {}}},
    {"missing row is 1", E + "[;5H", {5, 1, 7, 0, {}}},
    {"three-digit row", E + "[100;5H", {1, 10, 7, 0, {}}},
    {"row only", E + "[7H", {1, 7, 7, 0, {}}},
    {"outside the screen ignored", E + "[5;5H" + E + "[30;5H", {5, 5, 7, 0, {}}},
    {"up beyond row 1 ignored", E + "[10;3H" + E + "[30A", {3, 10, 7, 0, {}}},
    {"up", E + "[10;3H" + E + "[5A", {3, 5, 7, 0, {}}},
    {"up without a count", E + "[10;3H" + E + "[A", {3, 9, 7, 0, {}}},
    {"down", E + "[10;3H" + E + "[15B", {3, 25, 7, 0, {}}},
    {"down beyond row 25 ignored", E + "[10;3H" + E + "[16B", {3, 10, 7, 0, {}}},
    {"right to column 80", E + "[1;78H" + E + "[2C", {80, 1, 7, 0, {}}},
    {"right beyond column 80 ignored", E + "[1;78H" + E + "[3C", {78, 1, 7, 0, {}}},
    {"left", E + "[1;9H" + E + "[8D", {1, 1, 7, 0, {}}},
    {"left beyond column 1 ignored", E + "[1;2H" + E + "[3D", {2, 1, 7, 0, {}}},
    {"long left counts two digits", E + "[1;60H" + E + "[255D", {35, 1, 7, 0, {}}},
    {"save and restore", E + "[3;7H" + E + "[s" + E + "[10;10H" + E + "[u", {7, 3, 7, 0, {}}},
    {"restore before any save ignored", E + "[5;6H" + E + "[u", {6, 5, 7, 0, {}}},
    {"clear to end of line", "ABCDE" + E + "[1;3H" + E + "[K", {3, 1, 7, 0, {{1, "AB"}}}},
    {"k clears like K", "ABCDE" + E + "[1;3H" + E + "[k", {3, 1, 7, 0, {{1, "AB"}}}},
    {"tab from column 1", "\t", {8, 1, 7, 0, {}}},
    {"tab from column 8", E + "[1;8H\t", {16, 1, 7, 0, {}}},
    {"tab after text", "A\tB", {9, 1, 7, 0, {{1, "A      B"}}}},
    {"form feed clears", "AB\f", {1, 1, 7, 0, {{1, ""}}}},
    {"form feed inside a sequence is not collected", "AB" + E + "[1\f;33m", {1, 1, 14, 0, {{1, ""}}}},
    {"6n swallows text until CR", E + "[6nwow, 1;2\rWorld", {6, 1, 7, 0, {{1, "World"}}}},
    {"6n swallows text until a terminator", E + "[6nabcHi", {2, 6, 7, 0, {{1, ""}, {6, "i"}}}},
    {"CR abandons a sequence", "AB" + E + "[1;3\r" + E + "[2J", {1, 1, 7, 0, {{1, ""}}}},
    {"ESC inside a sequence continues it", E + "[1;3" + E + "[2J", {1, 1, 8, 0, {}}},
    {"ESC x shows the ESC and drops the x", "A" + E + "x B", {5, 1, 7, 0, {{1, "A\x1b B"}}}},
    {"ESC ESC [ starts the sequence", "AB" + E + E + "[2J", {1, 1, 7, 0, {{1, ""}}}},
    {"a control byte after ESC shows the ESC and is lost", "A" + E + "\x01" "B", {4, 1, 7, 0, {{1, "A\x1b" "B"}}}},
    {"a tab after ESC moves on and the sequence follows", "A" + E + "\t[2J", {1, 1, 7, 0, {{1, ""}}}},
    {"ESC x forgets bold", E + "[1;31m" + E + "xZ" + E + "[32m", {3, 1, 2, 0, {{1, "\x1bZ"}}}},
    {"0Eh ends a sequence and writes it", E + "[5\x0e", {1, 2, 7, 0, {{1, "[5\x0e"}}}},
    {"too long a sequence ends without effect", E + "[" + std::string(300, '1') + "mX", {2, 1, 7, 0, {{1, "X"}}}},
    {"a sequence of 255 characters still acts", E + "[" + std::string(251, ';') + "31m", {1, 1, 4, 0, {}}},
    {"its final character as the 256th is lost", E + "[" + std::string(252, ';') + "31mX", {2, 1, 7, 0, {{1, "X"}}}},
    {"a long sequence leaves nothing behind", E + "[" + std::string(400, ';') + "m" + E + "[1;32mX",
     {2, 1, 10, 0, {{1, "X"}}}},
    {"question mark sequence ends at h, not a terminator", E + "[?7hA" + E + "[0;36mB", {2, 1, 3, 0, {{1, "B"}}}},
};

// Uses EXPECT throughout, so one wrong value does not hide the others; the scoped traces of the
// caller name the stream and the way it was sent.
void Check(const Screen& expected) {
    EXPECT_EQ(ConsoleWhereX(), expected.column);
    EXPECT_EQ(ConsoleWhereY(), expected.row);
    EXPECT_EQ(ConsoleTextColour(), expected.colour);
    EXPECT_EQ(ConsoleBackground(), expected.background);
    for (const auto& [row, text] : expected.rows) EXPECT_EQ(Trimmed(row), text) << "row " << row;
}

// The three ways of sending must agree. Whatever the interpreter knows of an unfinished sequence
// has to live in its state, not in the text of one call.
TEST_F(AnsiTest, StreamsLeaveTheExpectedScreen) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("one write");
            Restart();
            AnsiWriteText(c.bytes);
            Check(c.expected);
        }
        {
            SCOPED_TRACE("byte by byte");
            Restart();
            for (char b : c.bytes) AnsiWriteChar(static_cast<std::uint8_t>(b));
            Check(c.expected);
        }
        // Both halves hold at least one byte: "AB" is split once, at 1, and the lone tab not at
        // all. A stream of n bytes runs n - 1 times here, so the longest streams in the table cost
        // the most.
        for (std::size_t split = 1; split < c.bytes.size(); ++split) {
            SCOPED_TRACE(testing::Message() << "split at " << split);
            Restart();
            AnsiWriteText(std::string_view(c.bytes).substr(0, split));
            AnsiWriteText(std::string_view(c.bytes).substr(split));
            Check(c.expected);
        }
    }
}

TEST_F(AnsiTest, CursorMovesStayInsideTheWindow) {
    // With row 24 as the last, a move to row 25 is ignored, not clipped: the cursor stays on row
    // 10. Down 15 would reach 25 and is ignored too, while down 14 lands on 24. Without the window
    // the table's "down" case does reach row 25.
    ConsoleSetWindow(1, 24);
    AnsiWriteText(E + "[10;10H" + E + "[25;1H");
    EXPECT_EQ(ConsoleWhereY(), 10);
    AnsiWriteText(E + "[15B");
    EXPECT_EQ(ConsoleWhereY(), 10);
    AnsiWriteText(E + "[14B");
    EXPECT_EQ(ConsoleWhereY(), 24);
}

TEST_F(AnsiTest, ResetKeepsTheColourIndexAndTheSavedPosition) {
    // Sets up what the reset must keep and what it must drop: colour index 3 and the saved
    // position (column 9, row 4) stay, while bold and the unfinished "[1;2" go.
    AnsiWriteText(E + "[1;36m" + E + "[4;9H" + E + "[s" + E + "[1;2");
    AnsiReset();
    EXPECT_EQ(ansiState.ansiReading, AnsiReading::Text);
    EXPECT_TRUE(ansiState.ansiCollected.Empty());
    EXPECT_FALSE(ansiState.ansiBold);
    // The x shows as text because the half sequence is gone. Empty attributes then brighten colour
    // index 3 to 3 + 8 = 11, which proves that the index outlived the reset, and the restore
    // brings the cursor back from column 10 to 9.
    AnsiWriteText("x" + E + "[m" + E + "[u");
    EXPECT_EQ(Trimmed(4), std::string(8, ' ') + "x");
    EXPECT_EQ(ConsoleTextColour(), 11);
    EXPECT_EQ(ConsoleWhereX(), 9);
    EXPECT_EQ(ConsoleWhereY(), 4);
}

TEST_F(AnsiTest, ColoursReachTheCells) {
    // 31 with bold is 4 + 8 = 12 and 46 is background 3. In the cell, blink is a flag of its own,
    // not the 16 that the text colour carries.
    AnsiWriteText(E + "[0;1;5;31;46mR");
    const ConsoleCell cell = ConsoleCellAt(1, 1);
    EXPECT_EQ(cell.ch, 'R');
    EXPECT_EQ(cell.foreground, 12);
    EXPECT_TRUE(cell.blink);
    EXPECT_EQ(cell.background, 3);
}

// Bytes of any value in any order: the cursor stays on the screen and nothing breaks.
TEST_F(AnsiTest, RandomBytesAreTakenWithoutHarm) {
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may map the generator's numbers to other bytes, as the standard leaves the distributions'
    // method open.
    std::mt19937 random(1994);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> chunk(1, 40);
    // Rich in sequence characters, so that sequences actually form.
    const std::string frequent = "\x1b[;0123456789HfmJKsuABCD\r\n";
    // The upper bound is inclusive, hence the - 1; without it the pick could be one past the last
    // character.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(frequent.size()) - 1);
    ConsoleSetWindow(1, 24);
    // There is no restart between rounds, so a sequence cut off at the end of one chunk runs on
    // into the next, and colours and modes pile up.
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        for (int n = chunk(random); n > 0; --n)
            bytes += random() % 2 ? static_cast<char>(byte(random)) : frequent[pick(random)];
        AnsiWriteText(bytes);
        // ASSERT stops at the first broken round, since all later rounds would start from that
        // state.
        ASSERT_GE(ConsoleWhereX(), 1);
        ASSERT_LE(ConsoleWhereX(), kScreenColumns);
        ASSERT_GE(ConsoleWhereY(), 1);
        ASSERT_LE(ConsoleWhereY(), 24);
        // The same limit as in the table: a sequence of 255 characters still acts, one of 256 is
        // dropped.
        ASSERT_LE(ansiState.ansiCollected.Size(), 255u);
        // 15 is the highest plain colour and blink adds 16, so 31 is the most that can come back.
        ASSERT_LT(ConsoleTextColour(), 32);
        ASSERT_LT(ConsoleBackground(), 8);
    }
}

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an empty
// string, not a failure.
std::string ReadArt(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Display files end at a Ctrl-Z; behind it may follow a SAUCE record.
std::string UpToEndOfFile(std::string bytes) {
    // The Ctrl-Z itself is cut off too. Bytes without one come back whole.
    if (auto end = bytes.find('\x1a'); end != std::string::npos) bytes.resize(end);
    return bytes;
}

class AnsiArtTest : public AnsiTest {
protected:
    void SetUp() override {
        art = std::filesystem::path(MURVANE_TEST_DATA) / "ansi";
        // A fatal failure in SetUp keeps the test body from running, so a missing directory is
        // reported with its path before anything tries to list it.
        ASSERT_TRUE(std::filesystem::is_directory(art)) << "no ANSI screens at " << art;
        AnsiTest::SetUp();
        ConsoleSetWindow(1, 24);
    }
    // Shows the screen as a caller would see it, without what follows the Ctrl-Z. It does not
    // restart the console, so that is up to the test.
    std::string Show(const char* name) {
        const std::string bytes = UpToEndOfFile(ReadArt(art / name));
        AnsiWriteText(bytes);
        return bytes;
    }
    std::filesystem::path art;
};

TEST_F(AnsiArtTest, EveryScreenIsTakenInPiecesOfAnySize) {
    std::mt19937 random(437);
    std::uniform_int_distribution<std::size_t> piece(1, 300);
    // The order of a directory listing is not fixed and the generator runs on from file to file,
    // so a file's cuts can differ between machines.
    for (const auto& entry : std::filesystem::directory_iterator(art)) {
        SCOPED_TRACE(entry.path().filename().string());
        Restart();
        ConsoleSetWindow(1, 24);
        // Taken whole, with the Ctrl-Z and anything behind it: such bytes must not upset the
        // interpreter either.
        const std::string bytes = ReadArt(entry.path());
        for (std::size_t at = 0; at < bytes.size();) {
            // The last piece is cut to what is left. A piece is never empty, as the draw starts at
            // 1 and the loop ends once nothing is left, so it always moves on.
            const std::size_t n = std::min(piece(random), bytes.size() - at);
            AnsiWriteText(std::string_view(bytes).substr(at, n));
            at += n;
        }
        EXPECT_LE(ConsoleWhereY(), 24);
        EXPECT_LE(ansiState.ansiCollected.Size(), 255u);
    }
}

struct ArtText {
    const char* file;
    int row;
    const char* text;  // found in that row
};

// Checks placement, not just survival: one line feed or cursor move read wrongly would put the
// text on another row.
TEST_F(AnsiArtTest, KnownTextLandsOnItsRow) {
    const ArtText cases[] = {
        {"12_DEC24.ANS", 14, "DECEMBER"},
        {"FILE_ID.ANS", 2, "MiSTiGRiS aDVeNT CaLeNDaR 2025"},
        {"FILE_ID.ANS", 5, "TGH!"},
        // Drawn with saved and restored positions around its line feeds.
        {"clanad.ans", 13, " The Clans, one of the most popular doors out today, has been installed on this"},
        {"clanad.ans", 14, " BBS!   Go now and play it!"},
        {"bs-ansilove.ans", 22, "love"},
    };
    for (const ArtText& c : cases) {
        SCOPED_TRACE(c.file);
        Restart();
        ConsoleSetWindow(1, 24);
        Show(c.file);
        // Looks for the text anywhere in the untrimmed row, so drawing around it does not matter,
        // but blanks inside the expected text do.
        EXPECT_NE(ConsoleRowText(c.row).find(c.text), std::string::npos)
            << "row " << c.row << ": " << ConsoleRowText(c.row);
    }
}

}  // namespace
