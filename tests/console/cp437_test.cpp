/*
 * Checks the conversion from code page 437 to UTF-8, first on sample strings and then on all 256
 * bytes, where the text is decoded again and compared with Cp437ToUnicode.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, TextToUtf8GlyphByGlyph) {
    struct Case {
        std::string cp437;
        std::string utf8;
    } cases[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {"1.0 \xF7 x", "1.0 \u2248 x"},
        {"\xDA\xC4\xBF\xB3\xDB", "\u250C\u2500\u2510\u2502\u2588"},
        {"\x82t\x82", "\u00E9t\u00E9"},
        // Control bytes are glyphs too, so none reaches a terminal as a control.
        {"\x1B[2J\x07\x09", "\u2190[2J\u2022\u25CB"},
        {std::string("a\0b", 3), "a b"},
        {"\x7F\xFF", "\u2302\u00A0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
    }
}

TEST(Cp437, EveryByteGivesTheUtf8OfItsGlyph) {
    for (int b = 0; b < 256; ++b) {
        const std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
        const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(b));
        // UTF-8 takes one byte below U+0080, two below U+0800 and three above, up to U+FFFF. The
        // size is asserted before the bytes are indexed.
        const std::size_t length = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        ASSERT_EQ(utf8.size(), length) << b;
        char32_t decoded = length == 1 ? static_cast<unsigned char>(utf8[0])
                           : length == 2 ? static_cast<unsigned char>(utf8[0]) & 0x1F
                                         : static_cast<unsigned char>(utf8[0]) & 0x0F;
        // Each following byte must start with the bits 10 and adds six bits: 0xDB gives E2 96 88,
        // so 2 becomes 0x96 and then 0x2588.
        for (std::size_t i = 1; i < length; ++i) {
            EXPECT_EQ(static_cast<unsigned char>(utf8[i]) & 0xC0, 0x80) << b;
            decoded = (decoded << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        EXPECT_EQ(decoded, u) << b;
    }
}

}  // namespace
