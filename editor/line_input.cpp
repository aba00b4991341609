/*
 * Thin helpers: line ends go to the console, and number parsing is left to the common ReadNumber.
 */
#include "editor/line_input.h"

#include "common/number_text.h"
#include "console/console.h"

void EmptyLines(int n) {
    for (int i = 0; i < n; ++i) ConsoleLineEnd();
}

std::string NumberText(std::int32_t value) { return std::to_string(value); }

bool ParseNumber(std::string_view text, std::int32_t& value) { return ReadNumber(text, value); }
