#pragma once
// The caller's character set: asked of the caller's terminal at start-up when the control
// file says CHARSET AUTO, and put in force on the caller's line. The line converts; the
// door goes on speaking code page 437.
#include <cstdint>
#include <string>

// Reads a cursor position report, ESC [ row ; column R, out of the caller's bytes. Bytes
// that turn out not to belong to one are handed back, in order.
class CursorReportReader {
public:
    void Take(std::uint8_t byte, std::string& others);
    bool Complete() const { return stage == Stage::Done; }
    int Column() const { return column; }

private:
    enum class Stage : std::uint8_t { Idle, Escape, Row, Column, Done };
    void GiveBack(std::uint8_t byte, std::string& others);

    Stage stage = Stage::Idle;
    std::string held;
    int row = 0;
    int column = 0;
};

enum class ProbeAnswer : std::uint8_t { None, Utf8, Other };

// Writes one three-byte UTF-8 glyph at the start of the caller's row, asks where the
// cursor stands (ESC [ 6 n) and erases the glyph again: a UTF-8 terminal has moved one
// column, any other three. Waits half a second at most; the reply is consumed, never
// seen as keys. Remote sessions only.
ProbeAnswer ProbeCallerTerminal();

// Puts the session's character set in force on the caller's line.
void UseCallerCharset(bool utf8);
