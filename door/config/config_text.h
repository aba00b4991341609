#pragma once
// The text rules that every configuration reader shares: words of a control-file line,
// and texts read as numbers. Upper-casing is the runtime's UpperText.
#include <cstdint>
#include <string>
#include <string_view>

// 0 for a blank line and for a comment (";" first, or second after one character);
// otherwise how many of the first three words are there.
int CountWords(std::string_view line);

// Word n (1 to 3) of the line, upper-cased; empty when there is none. Only the blank
// separates words.
std::string NthWord(std::string_view line, int n);

// Everything after the first word, without the blanks around it; case and inner blanks
// kept.
std::string LineRest(std::string_view line);

// Leading blanks, an optional sign, then decimal digits or "$" and hexadecimal digits.
// Anything else (a trailing blank too), no digits, or a value outside 32 signed bits
// gives 0. Narrower fields keep the low bits.
std::int32_t NumberValue(std::string_view text);
