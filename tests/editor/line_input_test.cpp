/*
 * Checks how text is parsed into a 32-bit number and printed back, and how blank lines move the
 * console cursor. The parsing test runs once per table row, while the other two tests stand alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/console.h"
#include "editor/line_input.h"
#include "support/program_state.h"

namespace {

struct NumberCase {
    std::string text;
    bool isNumber;
    std::int32_t value;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its quoted
// text.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseNumberTest : public ProgramTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ParseNumberTest, ReadsAsTheDoorDoes) {
    const NumberCase& c = GetParam();
    // No case expects 99, so refused text passes only if ParseNumber itself stores 0.
    std::int32_t value = 99;
    EXPECT_EQ(ParseNumber(c.text, value), c.isNumber) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
}

// Leading blanks pass and a trailing one does not. Both ends of the range are tested with their
// neighbour: 2147483647 is read, 2147483648 refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberTest,
    ::testing::Values(NumberCase{"12", true, 12}, NumberCase{"12 ", false, 0},
                      NumberCase{"  12", true, 12}, NumberCase{"$F", true, 15},
                      NumberCase{"$ff", true, 255}, NumberCase{"-3", true, -3},
                      NumberCase{"+7", true, 7}, NumberCase{"", false, 0},
                      NumberCase{"   ", false, 0}, NumberCase{"-", false, 0},
                      NumberCase{"$", false, 0}, NumberCase{"1A", false, 0},
                      NumberCase{"$G", false, 0}, NumberCase{"2147483647", true, 2147483647},
                      NumberCase{"2147483648", false, 0},
                      NumberCase{"-2147483648", true, INT32_MIN},
                      NumberCase{"-2147483649", false, 0},
                      NumberCase{"99999999999999999999", false, 0}));

TEST(NumberTextTest, PlainDecimal) {
    EXPECT_EQ(NumberText(0), "0");
    EXPECT_EQ(NumberText(23), "23");
    EXPECT_EQ(NumberText(-5), "-5");
    EXPECT_EQ(NumberText(INT32_MIN), "-2147483648");
}

TEST(EmptyLinesTest, WritesLineEndsOnly) {
    ConsoleStartHeadless();
    ConsoleGotoXY(5, 3);
    EmptyLines(0);
    EXPECT_EQ(ConsoleWhereX(), 5);
    EXPECT_EQ(ConsoleWhereY(), 3);
    // Two line ends take the cursor from column 5, row 3 to column 1, row 5.
    EmptyLines(2);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 5);
    EXPECT_EQ(ConsoleRowText(3).find_first_not_of(' '), std::string::npos);
}

}  // namespace
