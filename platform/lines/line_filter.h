#pragma once
// What every line does to the bytes between the door and the caller's terminal, whatever
// carries them: the caller's character set, and the Enter key.
//
// The door speaks code page 437. A caller's terminal of today is UTF-8: on a UTF-8 line
// each byte 80h to FFh the door writes goes out as the UTF-8 form of its glyph, and a
// UTF-8 character the caller types comes in as one key: the byte whose glyph it is,
// or "." when no byte 80h to FFh shows it. A malformed sequence is one "." per byte.
// Bytes below 80h pass both ways unchanged, so the door's control bytes and escape
// sequences never depend on the character set.
//
// Enter: terminals send CR, CR LF or CR NUL; the door sees one CR for each. A lone LF
// stays a key.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/lines/utf8.h"

// The character sets a line can speak to the caller's terminal: code page 437 passes the
// door's bytes as they are, UTF-8 codes them as above.
enum class LineCharset : std::uint8_t { Cp437, Utf8 };

// The Unicode glyph of each byte 80h to FFh (index 0 is 80h).
using HighGlyphs = std::array<char32_t, 128>;

class LineFilter {
public:
    // The most bytes one door byte becomes, and the most keys one caller byte completes
    // (a broken three-byte sequence and the byte that broke it).
    static constexpr std::size_t kMaxEncoded = kMaxUtf8Length;
    static constexpr std::size_t kMaxKeys = 4;

    // Switches the character set; a sequence half read is dropped.
    void SelectCharset(LineCharset charset, const HighGlyphs& glyphs);
    LineCharset Charset() const { return charset; }

    // The bytes that go out for one byte of the door's; returns their number.
    std::size_t Encode(std::uint8_t byte, std::uint8_t out[kMaxEncoded]) const {
        if (charset == LineCharset::Cp437 || byte < 0x80) {
            out[0] = byte;
            return 1;
        }
        const Encoded& e = encoded[byte - 0x80];
        for (std::size_t i = 0; i < e.length; ++i) out[i] = e.bytes[i];
        return e.length;
    }

    // The keys that one byte from the caller completes; returns their number (0 inside a
    // sequence, and for the LF or NUL of an Enter).
    std::size_t Decode(std::uint8_t byte, std::uint8_t keys[kMaxKeys]);

private:
    struct Encoded {
        std::uint8_t bytes[kMaxEncoded] = {};
        std::uint8_t length = 1;
    };

    std::size_t TakePlain(std::uint8_t byte, std::uint8_t* keys);
    std::uint8_t KeyOf(char32_t codePoint) const;

    LineCharset charset = LineCharset::Cp437;
    HighGlyphs glyphs{};
    std::array<Encoded, 128> encoded{};
    bool afterCr = false;
    // The sequence being read: its bytes so far, how many more it needs, the value so far,
    // and the range the next byte must fall in (narrower after some lead bytes, which
    // rules out overlong forms, surrogates and values beyond U+10FFFF).
    std::uint8_t taken = 0;
    std::uint8_t needed = 0;
    char32_t value = 0;
    std::uint8_t nextLow = 0x80;
    std::uint8_t nextHigh = 0xBF;
};
