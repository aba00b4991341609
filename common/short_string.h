#pragma once
// A length-prefixed text of at most N characters (code page 437): a length byte and
// N character bytes, N + 1 bytes in all, with no padding, exactly as the record files
// store it. Storing a longer value cuts it to N characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
struct ShortString {
    static_assert(N >= 1 && N <= 255);
    static constexpr std::size_t capacity = N;

    std::uint8_t length = 0;
    std::uint8_t chars[N] = {};

    ShortString() = default;
    ShortString(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely

    // Overwrites the length and the first characters only: bytes behind the new text keep
    // what an earlier, longer text left there, as a field rewritten in a record does.
    void Assign(std::string_view text) {
        length = static_cast<std::uint8_t>(std::min(text.size(), N));
        std::memcpy(chars, text.data(), length);
    }
    ShortString& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }

    // A damaged file may hold a length byte above N: never read past the field.
    std::size_t Size() const { return std::min<std::size_t>(length, N); }
    bool Empty() const { return Size() == 0; }
    std::string_view View() const {
        return {reinterpret_cast<const char*>(chars), Size()};
    }
    std::string Str() const { return std::string(View()); }
    operator std::string_view() const { return View(); }  // NOLINT

    friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }
};
