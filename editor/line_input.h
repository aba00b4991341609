#pragma once
// The editor's spacing and number helpers.
#include <cstdint>
#include <string>
#include <string_view>

// Writes n line ends to the local screen; nothing for 0.
void EmptyLines(int n);

// The plain decimal form: no blanks, no leading zeros, "-" before a negative value.
std::string NumberText(std::int32_t value);

// Reads text as the door reads numbers: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits (either case), nothing after them (a trailing
// blank neither), and a value that fits in 32 signed bits. False, with value 0, for any
// other text.
bool ParseNumber(std::string_view text, std::int32_t& value);
