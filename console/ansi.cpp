#include "console/ansi.h"

#include <array>
#include <string_view>

#include "console/console.h"

AnsiState ansiState;

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white) as PC
// colours.
constexpr std::array<std::uint8_t, 8> kNormalColour = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<std::uint8_t, 8> kBrightColour = {8, 12, 10, 14, 9, 13, 11, 15};

// By character: it ends a sequence. A table, since every character of a sequence is
// looked up.
constexpr std::array<bool, 256> kTerminator = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("ABCDHJKfkmsu\x0E")) table[static_cast<std::uint8_t>(c)] = true;
    return table;
}();

bool IsTerminator(std::uint8_t c) { return kTerminator[c]; }

// The collected text with 1-based positions; outside it reads as a non-digit.
class Collected {
public:
    explicit Collected(std::string_view text) : text(text) {}
    int Length() const { return static_cast<int>(text.size()); }
    std::uint8_t At(int p) const {
        return static_cast<std::size_t>(p - 1) < text.size() ? static_cast<std::uint8_t>(text[p - 1]) : 0;
    }
    bool IsDigit(int p) const { return static_cast<unsigned>(At(p) - '0') < 10; }

    // One or two digits at p; digits tells how many were read (0 for none).
    [[gnu::always_inline]] int Number(int p, int& digits) const {
        digits = 0;
        if (!IsDigit(p)) return 0;
        int value = At(p) - '0';
        digits = 1;
        if (IsDigit(p + 1)) {
            value = 10 * value + (At(p + 1) - '0');
            digits = 2;
        }
        return value;
    }

    int Count(int p, int& digits) const {
        const int value = Number(p, digits);
        return digits == 0 ? 1 : value;
    }
    int Count(int p) const {
        int digits = 0;
        return Count(p, digits);
    }

private:
    std::string_view text;
};

std::uint8_t WithBlink(std::uint8_t colour, bool blink) {
    return static_cast<std::uint8_t>(colour + (blink ? 16 : 0));
}

void ApplyAttribute(int v) {
    AnsiState& a = ansiState;
    if (v == 0) {
        a.ansiBold = false;
        a.ansiBlink = false;
        a.resetSeen = true;
        a.anySeen = true;
    } else if (v == 1) {
        a.ansiBold = true;
    } else if (v == 2) {
        ConsoleClearWindow();
        a.anySeen = true;
    } else if (v == 5) {
        a.ansiBlink = true;
        a.anySeen = true;
    } else if (v >= 30 && v <= 37) {
        a.anySeen = true;
        a.foreSeen = true;
        a.ansiForeIndex = static_cast<std::uint16_t>(v - 30);
        const auto& table = a.ansiBold ? kBrightColour : kNormalColour;
        ConsoleSetTextColour(WithBlink(table[a.ansiForeIndex], a.ansiBlink));
    } else if (v >= 40 && v <= 47) {
        a.anySeen = true;
        a.backSeen = true;
        ConsoleSetBackground(kNormalColour[v - 40]);
    }
}

// "m" and "J" alike. After a number the scan moves two places on from its first digit,
// so the character after a one-digit number is never looked at.
void Attributes(const Collected& s) {
    AnsiState& a = ansiState;
    for (int p = 2; p < s.Length();) {
        if (s.IsDigit(p)) {
            int digits = 0;
            ApplyAttribute(s.Number(p, digits));
            p += 2;
        } else {
            ++p;
        }
    }
    if (a.resetSeen) {
        if (!a.foreSeen && !a.backSeen) {
            ConsoleSetTextColour(7);
            ConsoleSetBackground(0);
            a.ansiForeIndex = 7;
        } else if (a.backSeen && !a.foreSeen) {
            ConsoleSetTextColour(7);
            a.ansiForeIndex = 7;
        } else if (a.foreSeen && !a.backSeen) {
            ConsoleSetBackground(0);
        }
    }
    const std::uint16_t i = a.ansiForeIndex & 7;
    if (!a.anySeen) ConsoleSetTextColour(kBrightColour[i]);
    if (!a.foreSeen) {
        if (a.ansiBold)
            ConsoleSetTextColour(WithBlink(kBrightColour[i], a.ansiBlink));
        else if (a.ansiBlink)
            ConsoleSetTextColour(WithBlink(kNormalColour[i], true));
    }
    a.resetSeen = a.anySeen = a.foreSeen = a.backSeen = false;
}

// Row from position 2; one character after its digits (or after a non-digit there) is
// skipped, and the column follows if anything is left before the final character.
void Position(const Collected& s) {
    int digits = 0;
    const int row = s.Count(2, digits);
    const int next = 2 + (digits == 0 ? 1 : digits + 1);
    const int column = next < s.Length() ? s.Count(next) : 1;
    ConsoleGotoXY(column, row);
}

void Interpret(std::string_view text) {
    const Collected s(text);
    if (s.Length() == 0) return;
    const int x = ConsoleWhereX();
    const int y = ConsoleWhereY();
    switch (s.At(s.Length())) {
        case 'A':
            if (y - s.Count(2) >= 1) ConsoleGotoXY(x, y - s.Count(2));
            break;
        case 'B':
            if (y + s.Count(2) <= 25) ConsoleGotoXY(x, y + s.Count(2));
            break;
        case 'C':
            if (x + s.Count(2) <= 80) ConsoleGotoXY(x + s.Count(2), y);
            break;
        case 'D':
            if (x - s.Count(2) >= 1) ConsoleGotoXY(x - s.Count(2), y);
            break;
        case 'H':
        case 'f':
            Position(s);
            break;
        case 'K':
        case 'k':
            ConsoleClearToEndOfLine();
            break;
        case 's':
            ansiState.ansiSavedColumn = static_cast<std::uint16_t>(x);
            ansiState.ansiSavedRow = static_cast<std::uint16_t>(y);
            break;
        case 'u':
            ConsoleGotoXY(ansiState.ansiSavedColumn, ansiState.ansiSavedRow);
            break;
        case 'm':
        case 'J':
            Attributes(s);
            break;
        case 0x0E:
            ConsoleWriteText(text);
            ConsoleLineEnd();
            break;
        default:
            break;
    }
}

void Tab() {
    do {
        ConsoleWriteChar(' ');
    } while (ConsoleWhereX() % 8 != 0);
}

// Apart, so that the path of every other byte saves no registers.
[[gnu::noinline]] void EndSequence() {
    AnsiState& a = ansiState;
    // Read in place: drawing on the console never comes back here.
    a.ansiReading = AnsiReading::Text;
    Interpret(a.ansiCollected.View());
    a.ansiCollected.Clear();
}

// Every byte that is neither text nor a character inside a sequence after its "[".
// Apart, as EndSequence is: kept inline, it made the caller hold the state in a register
// and cost the path of every displayed byte two instructions more.
[[gnu::noinline]] void TakeControlByte(std::uint8_t c) {
    AnsiState& a = ansiState;
    if (c == 0x0C) {
        ConsoleClearWindow();
        return;
    }
    if (c == 0x09) {
        Tab();
        return;
    }
    // An ESC inside a sequence starts another on top of what was collected.
    if (c == kEsc) {
        a.ansiReading = AnsiReading::Escape;
        return;
    }
    if (a.ansiReading == AnsiReading::Text) {
        ConsoleWriteChar(c);
        return;
    }
    if (a.ansiReading == AnsiReading::Escape && c != '[') {
        // Not a sequence after all: the ESC shows as its glyph, the character is lost.
        a.ansiBold = false;
        a.ansiBlink = false;
        a.ansiReading = AnsiReading::Text;
        a.ansiCollected.Clear();
        ConsoleWriteChar(kEsc);
        return;
    }
    a.ansiReading = AnsiReading::Sequence;
    a.ansiCollected.Add(static_cast<char>(c));
    if (c == 0x0D) {
        a.ansiReading = AnsiReading::Text;
        a.ansiCollected.Clear();
        return;
    }
    if (IsTerminator(c)) EndSequence();
}

}  // namespace

void AnsiWriteChar(std::uint8_t c) {
    AnsiState& a = ansiState;
    // Nearly every byte is text, or a character inside a sequence after its "[": both
    // above every control character, each found with one more test.
    if (c > kEsc) {
        if (a.ansiReading == AnsiReading::Text) {
            ConsoleWriteChar(c);
            return;
        }
        if (a.ansiReading == AnsiReading::Sequence) {
            a.ansiCollected.Add(static_cast<char>(c));
            if (IsTerminator(c)) EndSequence();
            return;
        }
    }
    TakeControlByte(c);
}

void AnsiWriteText(std::string_view text) {
    for (char c : text) AnsiWriteChar(static_cast<std::uint8_t>(c));
}

void AnsiReset() {
    ansiState.ansiReading = AnsiReading::Text;
    ansiState.ansiCollected.Clear();
    ansiState.ansiBold = false;
    ansiState.ansiBlink = false;
}

void AnsiStateReset() { ansiState = AnsiState{}; }

// The swap is its own inverse, so the table of ANSI numbers as PC colours serves both ways.
std::uint8_t AnsiColourNumber(std::uint8_t pcColour) { return kNormalColour[pcColour % 8]; }
