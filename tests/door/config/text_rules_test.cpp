// The text rules shared by all configuration readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "door/config/config_text.h"
#include "door/config/control_file.h"
#include "door/config/drop_file.h"
#include "door/config/pcboard.h"

namespace {

// The expected value is 32 bits wide because the cases go to both ends of that range, where a
// wrong overflow check would show.
struct NumberCase {
    const char* text;
    std::int32_t value;
};

// Leading blanks, one sign and one "$" may come before the digits, in that order, and the digits
// must then run to the end of the text. So "   42" is 42 but "42 " is 0, and a tab does not count
// as a blank. Overflow gives 0 instead of wrapping: 2147483648 fails while -2147483648 still fits.
// Size is judged by value, not by length, so 25 digits that are nearly all zeros give 12. A caller
// cannot tell a bad number from a real 0.
TEST(NumberValue, ReadsDecimalAndHexadecimalAndGivesZeroForAnythingElse) {
    const NumberCase cases[] = {
        {"", 0},           {"   ", 0},        {"42", 42},         {"   42", 42},
        {"42 ", 0},        {"+7", 7},         {"-1", -1},         {"- 1", 0},
        {"+", 0},          {"-", 0},          {"$3F8", 0x3F8},    {"$3f8", 0x3F8},
        {"-$10", -16},     {"$", 0},          {"$$3F8", 0},       {"3F8", 0},
        {"60MIN", 0},      {"1.5", 0},        {"\t5", 0},         {"2147483647", 2147483647},
        {"2147483648", 0}, {"-2147483648", INT32_MIN},            {"$7FFFFFFF", 2147483647},
        {"$80000000", 0},  {"99999999999999999999999", 0},        {"0000000000000000000000012", 12},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(NumberValue(c.text), c.value) << '"' << c.text << '"';
}

// The three words are expected in upper case, while rest keeps the case and the inner blanks of
// the line.
struct WordsCase {
    const char* line;
    int count;
    const char* word1;
    const char* word2;
    const char* word3;
    const char* rest;
};

// Only CountWords knows about comments: it gives 0 for them, while NthWord and LineRest still
// split the line, so a reader has to ask for the count first. One blank before the ";" still
// leaves a comment, two do not. A tab does not separate words, so "BBSTYPE\tWWIV" is a single
// word.
TEST(ControlLineWords, SplitOnBlanksOnlyAndSkipComments) {
    const WordsCase cases[] = {
        {"", 0, "", "", "", ""},
        {"   ", 0, "", "", "", ""},
        {";BBSTYPE WWIV", 0, ";BBSTYPE", "WWIV", "", "WWIV"},
        {" ;BBSTYPE WWIV", 0, ";BBSTYPE", "WWIV", "", "WWIV"},
        {"X;Y", 0, "X;Y", "", "", ""},
        // Two blanks before the ";" make it part of an ordinary (unknown) key.
        {"  ;BBSTYPE WWIV", 2, ";BBSTYPE", "WWIV", "", "WWIV"},
        {"bbstype doorsys", 2, "BBSTYPE", "DOORSYS", "", "doorsys"},
        {"SYSOPFIRST   John   Smith  ", 3, "SYSOPFIRST", "JOHN", "SMITH", "John   Smith"},
        {"BBSTYPE\tWWIV", 1, "BBSTYPE\tWWIV", "", "", ""},
        {"PORT2 2f8 3 and more", 3, "PORT2", "2F8", "3", "2f8 3 and more"},
        {"LOCKBAUD 38400 ", 2, "LOCKBAUD", "38400", "", "38400"},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + '"');
        EXPECT_EQ(CountWords(c.line), c.count);
        EXPECT_EQ(NthWord(c.line, 1), c.word1);
        EXPECT_EQ(NthWord(c.line, 2), c.word2);
        EXPECT_EQ(NthWord(c.line, 3), c.word3);
        EXPECT_EQ(LineRest(c.line), c.rest);
    }
}

// Only a dot in the last part of the path starts an extension, with "\" and "/" both ending a
// directory, so "DOOR.DIR" stays whole. With several dots the last one counts. A long name is cut
// to make room for the suffix: 90 letters become 79 plus "2", 80 in all, so names for different
// nodes stay different.
TEST(AddNameSuffix, PutsTheSuffixBeforeTheExtension) {
    const std::string longName(90, 'N');
    const struct {
        std::string name, suffix, result;
    } cases[] = {
        {"MURVANE.DAT", "", "MURVANE.DAT"},
        {"MURVANE.DAT", "2", "MURVANE2.DAT"},
        {"MURVANE.DAT", "12", "MURVANE12.DAT"},
        {"ARCHIVE.TAR.GZ", "1", "ARCHIVE.TAR1.GZ"},
        {"C:\\DOOR.DIR\\MURVANE", "7", "C:\\DOOR.DIR\\MURVANE7"},
        {"door.d/MURVANE", "7", "door.d/MURVANE7"},
        {longName, "2", std::string(79, 'N') + "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddNameSuffix(c.name, c.suffix), c.result) << c.name;
}

// The first blank ends the first name even at the very start, so " LEE" has an empty first name.
// Later blanks are dropped, which turns "MARIA LEE" into "MARIALEE".
TEST(SplitName, DropsBlanksAndJoinsWhatFollowsTheFirstOne) {
    const struct {
        const char* text;
        const char* first;
        const char* last;
    } cases[] = {
        {"ANNA", "ANNA", ""},
        {"ANNA  MARIA LEE", "ANNA", "MARIALEE"},
        {"JOHN Q PUBLIC", "JOHN", "QPUBLIC"},
        {" LEE", "", "LEE"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both start with old text, so a SplitName that left an output untouched would fail where
        // an empty name is expected.
        std::string first = "old", last = "old";
        SplitName(c.text, first, last);
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(last, c.last) << c.text;
    }
}

// Letters keep the suffix to one character up to node 35: 10 is "A", 11 is "B", 35 is "Z". From 36
// on the digits return and the suffix grows to two or three characters.
TEST(NodeSuffix, LettersForTenToThirtyFiveDigitsOtherwise) {
    const struct {
        int node;
        const char* suffix;
    } cases[] = {{0, "0"}, {3, "3"}, {9, "9"}, {10, "A"}, {11, "B"}, {35, "Z"}, {36, "36"}, {255, "255"}};
    for (const auto& c : cases) EXPECT_EQ(NodeSuffix(c.node), c.suffix) << c.node;
}

// The fraction is dropped and the division by 60 rounds down: "2259.58" is 2259 seconds, or 37
// minutes with 39 seconds lost. The result is capped at 32767, which 99999999 seconds would far
// exceed. Unlike NumberValue, a blank after the number is accepted. A second decimal mark or a
// minus sign gives 0.
TEST(MinutesOfSecondsText, AnyDecimalFormGivesWholeMinutes) {
    const struct {
        const char* text;
        int minutes;
    } cases[] = {
        {"3600", 60},      {"3600.00", 60},     {"3600.5", 60},  {" 120.0", 2},     {"   2259.58", 37},
        {"3600.", 60},     {"3600.00 ", 60},    {"59", 0},       {"", 0},           {"abc", 0},
        {"12.3x", 0},      {"1.2.3", 0},        {"-60.00", 0},   {"86400", 1440},   {"99999999", 32767},
        // A comma is a decimal mark too.
        {"3600,00", 60},   {"  2259,58", 37},   {"1,2.3", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MinutesOfSecondsText(c.text), c.minutes) << '"' << c.text << '"';
}

// The last byte is the exponent, with 0x81 standing for 2 to the power 0. The top bit of the third
// byte is the sign, and the bits below it follow an implied leading 1. For 60.0, 0x86 gives 2 to
// the power 5 and 0x70 gives 1.875, and 1.875 * 32 = 60.
TEST(MbfSingle, DecodesMicrosoftBinaryFormat) {
    const struct {
        std::uint8_t bytes[4];
        double value;
    } cases[] = {
        {{0x00, 0x00, 0x70, 0x86}, 60.0},
        {{0x00, 0x00, 0x00, 0x81}, 1.0},
        {{0x00, 0x00, 0x80, 0x81}, -1.0},
        {{0x00, 0x00, 0x00, 0x80}, 0.5},
        {{0x00, 0xA0, 0x0C, 0x90}, 36000.0},
        {{0xFF, 0xFF, 0xFF, 0x00}, 0.0},  // exponent 0 is zero whatever the mantissa
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(MbfSingle(c.bytes), c.value);
}

}  // namespace
