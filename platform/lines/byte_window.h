#pragma once
// A plain buffer that a writer of single bytes fills at the cost of a store: the next byte
// goes to *next, and the window is full when next reaches end. The owner takes the bytes
// out and moves next back. Both null: there is no buffer, and every byte goes the slow way.
#include <cstdint>

struct ByteWindow {
    std::uint8_t* next = nullptr;
    std::uint8_t* end = nullptr;

    bool Full() const { return next == end; }
};
