#pragma once
// Reading a number from a text, as both programs' configuration readers do: leading
// blanks, an optional sign, "$" for hexadecimal, then digits to the end of the text; the
// value must fit 32 signed bits. Anything else is not a number.
#include <cstdint>
#include <string_view>

// True with the value, or false (value 0) when the text is not a number.
bool ReadNumber(std::string_view text, std::int32_t& value);
