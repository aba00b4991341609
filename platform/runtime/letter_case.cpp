/*
 * Upper-cases a copy of the text byte by byte, as unsigned values, so bytes above 127 pass
 * unchanged.
 */
#include "platform/runtime/letter_case.h"

std::uint8_t Capital(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(Capital(static_cast<std::uint8_t>(c)));
    return upper;
}
