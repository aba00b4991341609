#pragma once
// The caller's character set: asked of the caller's terminal at start-up when the control
// file says CHARSET AUTO, and put in force on the caller's line. The line converts; the
// door goes on speaking code page 437.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/lines/line_filter.h"

// Reads a cursor position report, ESC [ row ; column R, out of the caller's bytes. Bytes
// that turn out not to belong to one are handed back, in order.
class CursorReportReader {
public:
    // A report's numbers have four digits at most (rows and columns up to 9999), so what
    // the reader holds back is bounded: a longer digit run is the caller's, handed back at
    // once rather than held for a report that cannot come.
    static constexpr std::size_t kMostDigits = 4;
    static constexpr std::size_t kMostHeld = 2 + kMostDigits + 1 + kMostDigits;  // ESC [ row ; column
    static constexpr std::size_t kShortestReport = 6;                              // ESC [ 1 ; 1 R

    void Take(std::uint8_t byte, std::string& others);
    bool Complete() const { return stage == Stage::Done; }
    // Bytes held as the start of a report that has not come whole.
    bool Holding() const { return stage != Stage::Idle && stage != Stage::Done; }
    // Hands back what is held and begins again.
    void Release(std::string& others) {
        if (!Holding()) return;
        others += held;
        held.clear();
        stage = Stage::Idle;
    }
    int Column() const { return column; }

private:
    enum class Stage : std::uint8_t { Idle, Escape, Row, Column, Done };
    void GiveBack(std::uint8_t byte, std::string& others);

    Stage stage = Stage::Idle;
    std::string held;
    std::size_t digits = 0;  // of the number being read
    int row = 0;
    int column = 0;
};

enum class ProbeAnswer : std::uint8_t { None, Utf8, Other };

// Writes one three-byte UTF-8 glyph at the start of the caller's row, asks where the
// cursor stands (ESC [ 6 n) and erases the glyph again: a UTF-8 terminal has moved one
// column, any other three. Waits half a second at most; the reply is consumed, never
// seen as keys. Remote sessions only.
ProbeAnswer ProbeCallerTerminal();

// Puts the character set in force on the caller's line and records it in the session.
void UseCallerCharset(LineCharset charset);
