#pragma once
// The UTF-8 form of one character: what a UTF-8 caller's line carries, and what the
// programs print for a UTF-8 terminal or a web page.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kMaxUtf8Length = 4;

// Writes the character's bytes to out and returns how many (1 to 4).
inline std::size_t EncodeUtf8(char32_t u, std::uint8_t out[kMaxUtf8Length]) {
    if (u < 0x80) {
        out[0] = static_cast<std::uint8_t>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (u >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (u >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (u >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((u >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
    return 4;
}
