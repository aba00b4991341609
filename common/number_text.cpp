/*
 * Parses in one pass, gathering the digits as an unsigned 64-bit magnitude and applying the sign
 * only at the end, so that -2147483648 can be read although its positive counterpart does not fit.
 */
#include "common/number_text.h"

namespace {

int DigitValue(char c, int base) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    // A hexadecimal letter counts as 10 or more, so base 10 refuses it here.
    return digit < base ? digit : -1;
}

bool NotANumber(std::int32_t& value) {
    value = 0;
    return false;
}

}  // namespace

bool ReadNumber(std::string_view text, std::int32_t& value) {
    constexpr std::uint64_t kMagnitudeLimit = 2147483648ULL;  // -2^31 still fits
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return NotANumber(value);
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    // A sign or "$" with nothing after it ends here.
    if (i == text.size()) return NotANumber(value);
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) return NotANumber(value);
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the magnitude is at most 2^31 before the next
        // multiplication and cannot overflow 64 bits.
        if (magnitude > kMagnitudeLimit) return NotANumber(value);
    }
    if (!negative && magnitude == kMagnitudeLimit) return NotANumber(value);
    value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                               : static_cast<std::int64_t>(magnitude));
    return true;
}
