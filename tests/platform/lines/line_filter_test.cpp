/*
 * Checks the filter between a caller's line and the program, which works in code page 437 bytes.
 * Incoming bytes are decoded into keys and outgoing bytes encoded, either unchanged or through
 * UTF-8 with a glyph table. Decoding remembers unfinished sequences and a preceding CR, so the
 * helpers pass one byte at a time through the same filter. Selecting a character set comes before
 * the traffic it applies to and drops a half-read sequence.
 */
#include "platform/lines/line_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A few glyphs of code page 437's upper half where they stand there; the rest of the
// table holds characters no test types.
HighGlyphs TestGlyphs() {
    HighGlyphs glyphs{};
    // The fillers are distinct private-use code points from U+E000 on, so each high byte has a
    // glyph of its own and can be converted there and back.
    for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = 0xE000 + static_cast<char32_t>(i);
    glyphs[0x82 - 0x80] = U'é';
    glyphs[0xA4 - 0x80] = U'ñ';
    glyphs[0xA7 - 0x80] = U'º';
    glyphs[0xC4 - 0x80] = U'─';
    glyphs[0xE3 - 0x80] = U'π';
    glyphs[0xFF - 0x80] = U'\u00A0';
    return glyphs;
}

// Feeds the chunks one after another, as separate reads would bring them.
std::string DecodeChunks(LineFilter& filter, const std::vector<std::string>& chunks) {
    std::string keys;
    for (const std::string& chunk : chunks) {
        for (char c : chunk) {
            // One byte can give no key or several. After E2 94 the filter is still waiting, so a
            // following "a" brings out two dots and the "a" together.
            std::uint8_t made[LineFilter::kMaxKeys];
            const std::size_t n = filter.Decode(static_cast<std::uint8_t>(c), made);
            keys.append(reinterpret_cast<const char*>(made), n);
        }
    }
    return keys;
}

// The filter is const here: encoding a byte does not depend on the bytes sent before it.
std::string Encode(const LineFilter& filter, const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        std::uint8_t sent[LineFilter::kMaxEncoded];
        const std::size_t n = filter.Encode(static_cast<std::uint8_t>(c), sent);
        out.append(reinterpret_cast<const char*>(sent), n);
    }
    return out;
}

struct DecodeCase {
    const char* what;
    std::vector<std::string> chunks;
    std::string keys;
};

// A well-formed character without a usable glyph gives one dot, but a malformed sequence gives one
// dot for each of its bytes. So E2 82 AC becomes ".", while the overlong E0 80 80 becomes "...". A
// byte that cuts a sequence short is not lost: C3 A9 after a broken start still gives 82h.
TEST(LineFilter, Utf8InputArrivesAsOneKeyPerCharacter) {
    const DecodeCase cases[] = {
        {"ASCII", {"plain 7-bit\x1b[A"}, "plain 7-bit\x1b[A"},
        {"two-byte letters", {"caf\xC3\xA9 \xC3\xB1"}, "caf\x82 \xA4"},
        {"a glyph of the upper half", {"\xE2\x94\x80\xCF\x80\xC2\xBA"}, "\xC4\xE3\xA7"},
        {"no such glyph", {"\xE2\x82\xAC" "5"}, ".5"},
        {"four bytes", {"\xF0\x9F\x98\x80!"}, ".!"},
        {"no-break space", {"\xC2\xA0"}, "\xFF"},
        // Code page 437 draws a smiley for 01h; typed, it must not be Ctrl-A.
        {"a control byte's glyph", {"\xE2\x98\xBA"}, "."},
        {"split across reads", {"caf\xC3", "\xA9", "\xE2", "\x94", "\x80"}, "caf\x82\xC4"},
        {"lone continuation bytes", {"\x80\xBF" "a"}, "..a"},
        {"cut short by ASCII", {"\xE2\x94" "a"}, "..a"},
        {"cut short by a lead byte", {"\xF0\x9F\x98", "\xC3\xA9"}, "...\x82"},
        {"cut short by CR", {"\xC3\r\n"}, ".\r"},
        {"overlong two bytes", {"\xC0\x80\xC1\xBF"}, "...."},
        {"overlong three bytes", {"\xE0\x80\x80"}, "..."},
        {"surrogate", {"\xED\xA0\x80"}, "..."},
        {"beyond U+10FFFF", {"\xF4\x90\x80\x80"}, "...."},
        {"never a lead byte", {"\xF5\xFE\xFF"}, "..."},
        {"highest code point", {"\xF4\x8F\xBF\xBF"}, "."},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        LineFilter filter;
        filter.SelectCharset(LineCharset::Utf8, TestGlyphs());
        EXPECT_EQ(DecodeChunks(filter, c.chunks), c.keys);
    }
}

// After a CR, one directly following LF or NUL is dropped as part of the same Enter. Only one is:
// CR LF LF leaves CR and LF. The split case needs the CR remembered between reads.
TEST(LineFilter, EnterIsOneCrInEitherCharset) {
    const DecodeCase cases[] = {
        {"CR LF", {"a\r\nb"}, "a\rb"},
        {"CR NUL", {std::string("a\r\0b", 4)}, "a\rb"},
        {"lone CR", {"a\rb"}, "a\rb"},
        {"lone LF", {"a\nb"}, "a\nb"},
        {"LF CR", {"\n\r"}, "\n\r"},
        {"CR CR LF", {"\r\r\n"}, "\r\r"},
        {"CR LF LF", {"\r\n\n"}, "\r\n"},
        {"split", {"a\r", "\n", "b"}, "a\rb"},
        {"NUL alone", {std::string("\0", 1)}, std::string("\0", 1)},
    };
    for (LineCharset charset : {LineCharset::Cp437, LineCharset::Utf8}) {
        for (const DecodeCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (charset == LineCharset::Utf8 ? " (UTF-8)" : " (CP437)"));
            LineFilter filter;
            filter.SelectCharset(charset, TestGlyphs());
            EXPECT_EQ(DecodeChunks(filter, c.chunks), c.keys);
        }
    }
}

TEST(LineFilter, Cp437PassesEveryByteButTheEnterPartner) {
    // No character set is selected here, so this also fixes the default: bytes pass unchanged.
    LineFilter filter;
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r') all.push_back(static_cast<char>(b));
    EXPECT_EQ(DecodeChunks(filter, {all}), all);
    EXPECT_EQ(Encode(filter, all + "\r"), all + "\r");
}

TEST(LineFilter, Utf8OutputSendsTheGlyphOfEachHighByte) {
    LineFilter filter;
    filter.SelectCharset(LineCharset::Utf8, TestGlyphs());
    EXPECT_EQ(Encode(filter, "caf\x82 \xC4\xE3\xFF"), "caf\xC3\xA9 \xE2\x94\x80\xCF\x80\xC2\xA0");
    std::string low;
    for (int b = 0; b < 0x80; ++b) low.push_back(static_cast<char>(b));
    // The low half includes CR, LF and the other control bytes, which must go out as they are,
    // with nothing added.
    EXPECT_EQ(Encode(filter, low), low);
    // What goes out comes back as the same bytes.
    std::string high;
    for (int b = 0x80; b < 0x100; ++b) high.push_back(static_cast<char>(b));
    EXPECT_EQ(DecodeChunks(filter, {Encode(filter, high)}), high);
}

TEST(LineFilter, SwitchingDropsAHalfReadSequence) {
    LineFilter filter;
    filter.SelectCharset(LineCharset::Utf8, TestGlyphs());
    // C3 alone gives no key yet. After the switch, A9 must arrive as itself, neither joined to the
    // C3 nor preceded by a dot for it.
    EXPECT_EQ(DecodeChunks(filter, {"\xC3"}), "");
    filter.SelectCharset(LineCharset::Cp437, TestGlyphs());
    EXPECT_EQ(DecodeChunks(filter, {"\xA9"}), "\xA9");
}

}  // namespace
