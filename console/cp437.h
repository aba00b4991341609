#pragma once
// Code page 437, the PC's character set, and Unicode.
#include <cstdint>
#include <string>
#include <string_view>

// The glyph the PC shows for the byte (every byte has one).
char32_t Cp437ToUnicode(std::uint8_t c);

// The byte that shows the character, for printable ASCII and the glyphs of 80h to FFh;
// false when code page 437 has none.
bool UnicodeToCp437(char32_t u, std::uint8_t& c);

// The text in UTF-8, every byte as the glyph the PC shows for it: control bytes too, so
// nothing stored in the text can act on the terminal or page that shows it.
std::string Cp437ToUtf8(std::string_view text);
