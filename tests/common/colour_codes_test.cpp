/*
 * Checks the backtick colour codes from both sides: taking them out of a text, and turning them
 * into colours. Most tests walk a table of cases, with SCOPED_TRACE naming the one that fails. The
 * stripper is the yardstick for the run splitter, whose pieces must join up to the same visible
 * text. The local colour test goes through the console and reads back the cell it wrote.
 */
#include "common/colour_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace {

TEST(ColourCodes, StripRemovesEachBacktickWithTheCharacterAfterIt) {
    struct Case {
        std::string text;
        std::string visible;
    } cases[] = {
        {"`8S`7o`%mething to Add? `8[`%N`8]: ", "Something to Add? [N]: "},
        {"a`zb", "ab"},
        {"ab`", "ab"},
        {"a``b", "ab"},
        {"`^x`&", "x"},
        {"", ""},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StripColourCodes(c.text), c.visible);
    }
}

TEST(ColourCodes, CentreMeasuresTheVisibleText) {
    struct Case {
        std::string text;
        std::size_t blanks;
    } cases[] = {
        {"`%Murvane Config Editor", 29},
        {"ab", 39},
        {"abc", 38},
        {std::string(80, 'x'), 0},
        {std::string(81, 'x'), 0},
        {"", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CentreText(c.text), std::string(c.blanks, ' ') + c.text);
    }
}

TEST(ColourCodes, PrefixIsTheCodeOfTheColour) {
    const char* codes = "1234567890!@#$%";
    for (int colour = 1; colour <= 15; ++colour) {
        const std::string prefix = ColourPrefix(static_cast<std::uint8_t>(colour));
        // Colour 10 has code '0' and colour 11 '!', so the code is looked up by position, not
        // computed from the digit.
        EXPECT_EQ(prefix, (std::string{'`', codes[colour - 1]})) << colour;
        EXPECT_EQ(DoorCodeColour(prefix[1]), colour);
        EXPECT_EQ(LocalCodeColour(prefix[1]), colour);
    }
    for (int colour : {0, 16, 28, 31, 255}) {
        EXPECT_EQ(ColourPrefix(static_cast<std::uint8_t>(colour)), "") << colour;
    }
}

TEST(ColourCodes, SetLocalColourBlinksFromSixteenOn) {
    struct Case {
        std::uint8_t colour;
        int foreground;
        bool blink;
    } cases[] = {{0, 0, false}, {12, 12, false}, {15, 15, false}, {16, 0, true}, {28, 12, true}, {31, 15, true}, {255, 15, true}};
    // Set once before the loop, so each case also proves that SetLocalColour leaves the background
    // alone.
    ConsoleSetBackground(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.colour));
        SetLocalColour(c.colour);
        ConsoleGotoXY(1, 1);
        ConsoleWriteChar('x');
        const ConsoleCell cell = ConsoleCellAt(1, 1);
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(cell.blink, c.blink);
        EXPECT_EQ(cell.background, 1);
    }
}

}  // namespace

TEST(ColourCodes, RunsColourTheStrippedTextAsTheDoorsCodes) {
    using Runs = std::vector<std::pair<int, std::string>>;
    struct Case {
        std::string text;
        int start;
        Runs runs;
        int end;
    } cases[] = {
        {"`4Hi`%!", 7, {{4, "Hi"}, {15, "!"}}, 15},
        {"no codes", 9, {{9, "no codes"}}, 9},
        {"`^blink`&white", 7, {{28, "blink"}, {31, "white"}}, 31},
        // Every backtick pair goes as the stripper takes it out; only codes colour.
        {"a`zb", 7, {{7, "ab"}}, 7},
        {"a``4b", 7, {{7, "a4b"}}, 7},
        {"ab`", 3, {{3, "ab"}}, 3},
        {"`3", 7, {}, 3},
        // A code that changes nothing starts no run.
        {"`4a`4b", 7, {{4, "ab"}}, 4},
        {"", 12, {}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Passed to ColourRuns as the starting colour, and afterwards holds the colour in force at
        // the end of the text, even when no run came out.
        std::uint8_t colour = static_cast<std::uint8_t>(c.start);
        Runs got;
        std::string joined;
        for (const ColourRun& run : ColourRuns(c.text, colour)) {
            got.emplace_back(run.colour, run.text);
            joined += run.text;
        }
        EXPECT_EQ(got, c.runs);
        EXPECT_EQ(colour, c.end);
        EXPECT_EQ(joined, StripColourCodes(c.text));
    }
}
