#pragma once
// Code page 437, the PC's character set, and Unicode.
#include <cstdint>

// The glyph the PC shows for the byte (every byte has one).
char32_t Cp437ToUnicode(std::uint8_t c);

// The byte that shows the character, for printable ASCII and the glyphs of 80h to FFh;
// false when code page 437 has none.
bool UnicodeToCp437(char32_t u, std::uint8_t& c);
