#include "platform/lines/line_filter.h"

namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kNotShown = '.';

}  // namespace

void LineFilter::SelectCharset(LineCharset selected, const HighGlyphs& table) {
    charset = selected;
    glyphs = table;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // A glyph below 80h would turn a door byte into a control byte on the caller's
        // screen; such a byte goes out as its question mark instead.
        const char32_t glyph = glyphs[i] >= 0x80 && glyphs[i] <= 0x10FFFF ? glyphs[i] : U'?';
        encoded[i].length = static_cast<std::uint8_t>(EncodeUtf8(glyph, encoded[i].bytes));
    }
    taken = 0;
    needed = 0;
}

std::size_t LineFilter::TakePlain(std::uint8_t byte, std::uint8_t* keys) {
    const bool partner = afterCr && (byte == kLf || byte == 0);
    afterCr = byte == kCr;
    if (partner) return 0;
    keys[0] = byte;
    return 1;
}

// Only the glyphs of 80h to FFh are looked for: a character drawn by one of the control
// bytes (a smiley is 01h) must not arrive as that control key.
std::uint8_t LineFilter::KeyOf(char32_t codePoint) const {
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (glyphs[i] == codePoint) return static_cast<std::uint8_t>(0x80 + i);
    return kNotShown;
}

std::size_t LineFilter::Decode(std::uint8_t byte, std::uint8_t keys[kMaxKeys]) {
    if (charset == LineCharset::Cp437 || (byte < 0x80 && needed == 0)) return TakePlain(byte, keys);

    std::size_t count = 0;
    if (needed > 0) {
        if (byte >= nextLow && byte <= nextHigh) {
            value = (value << 6) | (byte & 0x3F);
            ++taken;
            nextLow = 0x80;
            nextHigh = 0xBF;
            if (--needed > 0) return 0;
            taken = 0;
            keys[0] = KeyOf(value);
            return 1;
        }
        // The sequence broke off: each byte of it is one ".", and the byte that broke it
        // is read afresh.
        for (; taken > 0; --taken) keys[count++] = kNotShown;
        needed = 0;
        if (byte < 0x80) return count + TakePlain(byte, keys + count);
    }

    afterCr = false;
    nextLow = 0x80;
    nextHigh = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        value = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed = 2;
        value = byte & 0x0F;
        if (byte == 0xE0) nextLow = 0xA0;   // overlong
        if (byte == 0xED) nextHigh = 0x9F;  // surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed = 3;
        value = byte & 0x07;
        if (byte == 0xF0) nextLow = 0x90;   // overlong
        if (byte == 0xF4) nextHigh = 0x8F;  // beyond U+10FFFF
    } else {
        keys[count++] = kNotShown;
        return count;
    }
    taken = 1;
    return count;
}
