#pragma once
// The local screen's reading of the ANSI sequences in what the door shows: a small,
// forgiving interpreter of the ANSI.SYS repertoire (cursor moves, clears, colours, saved
// position) over the console operations. Its quirks are deliberate and kept: the order
// of attribute parameters matters, numbers have at most two digits, only a fixed set of
// final characters ends a sequence and a CR abandons one.
#include <cstddef>
#include <cstdint>
#include <string_view>

// A sequence as it is read, after its ESC from "[" to the final character: at most 255
// characters, the rest of a longer one dropped. A fixed buffer, since display files feed
// the interpreter a byte at a time.
struct AnsiSequence {
    static constexpr std::size_t capacity = 255;

    std::uint8_t length = 0;
    char chars[capacity] = {};

    std::size_t Size() const { return length; }
    bool Empty() const { return length == 0; }
    std::string_view View() const { return {chars, length}; }
    void Add(char c) {
        if (length < capacity) chars[length++] = c;
    }
    void Clear() { length = 0; }

    friend bool operator==(const AnsiSequence& a, const AnsiSequence& b) { return a.View() == b.View(); }
};

// Where the interpreter stands in the bytes: in text, just after an ESC (a "[" must
// follow for a sequence), or collecting a sequence after its "[".
enum class AnsiReading : std::uint8_t { Text, Escape, Sequence };

struct AnsiState {
    AnsiReading ansiReading = AnsiReading::Text;
    AnsiSequence ansiCollected;
    bool ansiBold = false;
    bool ansiBlink = false;
    std::uint16_t ansiForeIndex = 0;  // ANSI colour number of the foreground, 0 to 7
    std::uint16_t ansiSavedColumn = 0;
    std::uint16_t ansiSavedRow = 0;
    // What the current attribute sequence held.
    bool resetSeen = false;
    bool anySeen = false;
    bool foreSeen = false;
    bool backSeen = false;
};

extern AnsiState ansiState;

void AnsiWriteChar(std::uint8_t c);
// A sequence may be split across any number of calls.
void AnsiWriteText(std::string_view text);
// Forgets the sequence being read and the bold and blink attributes; the foreground
// index and the saved position stay.
void AnsiReset();

// The ANSI colour number (the X of ESC[3Xm) of PC base colour 0 to 7: the two orders
// swap blue with red and cyan with brown.
std::uint8_t AnsiColourNumber(std::uint8_t pcColour);

// Tests: everything back to its start at program start.
void AnsiStateReset();
