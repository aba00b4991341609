// The console model: cells, text window, cursor and colours, with the write, clear,
// scroll and cursor rules both programs rely on. The active backend only shows it.
#include "console/console.h"

#include <cstddef>
#include <cstring>

#include "console/backend.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"

ConsoleState consoleState;

namespace {

constexpr int kTestsPerFetch = 4;

// Every write to a cell goes through here (or marks its rows as ScrollWindowUp does).
ConsoleCell& Cell(int column, int row) {
    consoleState.writtenRows |= 1u << (row - 1);
    return consoleState.cells[(row - 1) * kScreenColumns + (column - 1)];
}

std::uint32_t RowsFrom(int top, int bottom) {
    return (kAllRows >> (kScreenRows - (bottom - top + 1))) << (top - 1);
}

ConsoleCell Blank() {
    const ConsoleState& s = consoleState;
    return ConsoleCell{' ', s.foreground, s.blink, s.background};
}

void BlankRow(int row, int fromColumn) {
    const ConsoleCell blank = Blank();
    for (int c = fromColumn; c <= kScreenColumns; ++c) Cell(c, row) = blank;
}

// The window's rows are contiguous in the model, so a scroll is one block move: a long
// display file scrolls once every line.
void ScrollWindowUp() {
    ConsoleState& s = consoleState;
    s.writtenRows |= RowsFrom(s.windowTop, s.windowBottom);
    if (s.windowTop < s.windowBottom)
        std::memmove(&Cell(1, s.windowTop), &Cell(1, s.windowTop + 1),
                     sizeof(ConsoleCell) * kScreenColumns * static_cast<std::size_t>(s.windowBottom - s.windowTop));
    BlankRow(s.windowBottom, 1);
}

void LineFeed() {
    ConsoleState& s = consoleState;
    s.wrapPending = false;
    if (s.row >= s.windowBottom)
        ScrollWindowUp();
    else
        ++s.row;
}

void PutGlyph(std::uint8_t c) {
    ConsoleState& s = consoleState;
    if (s.wrapPending) {
        s.column = 1;
        LineFeed();
    }
    Cell(s.column, s.row) = ConsoleCell{c, s.foreground, s.blink, s.background};
    if (s.column < kScreenColumns) {
        ++s.column;
    } else if (s.row == kScreenRows) {
        s.wrapPending = true;
    } else {
        s.column = 1;
        LineFeed();
    }
}

void Refresh() {
    if (consoleState.backend) consoleState.backend->refresh();
}

void FetchKeys(bool frequentLook) {
    if (consoleState.backend) consoleState.backend->fetchKeys(frequentLook);
}

}  // namespace

void ConsoleUseBackend(const ConsoleBackend* backend) {
    if (consoleState.backend && consoleState.backend != backend) consoleState.backend->stop();
    consoleState = ConsoleState{};
    consoleState.backend = backend;
}

void ConsoleStop() {
    const ConsoleBackend* backend = consoleState.backend;
    consoleState.backend = nullptr;
    if (backend) backend->stop();
}

bool ConsoleIsTerminal() { return consoleState.backend && consoleState.backend->isTerminal; }

void ConsoleWriteChar(std::uint8_t c) {
    ConsoleState& s = consoleState;
    switch (c) {
        case 7:
            ++s.bells;
            if (s.backend) s.backend->bell();
            break;
        case 8:
            s.wrapPending = false;
            if (s.column > 1) --s.column;
            break;
        case 10:
            LineFeed();
            break;
        case 13:
            s.wrapPending = false;
            s.column = 1;
            break;
        default:
            PutGlyph(c);
            break;
    }
}

void ConsoleWriteText(std::string_view text) {
    for (char c : text) ConsoleWriteChar(static_cast<std::uint8_t>(c));
}

void ConsoleLineEnd() {
    ConsoleWriteChar(13);
    ConsoleWriteChar(10);
}

void ConsoleClearWindow() {
    ConsoleState& s = consoleState;
    for (int r = s.windowTop; r <= s.windowBottom; ++r) BlankRow(r, 1);
    s.column = 1;
    s.row = s.windowTop;
    s.wrapPending = false;
}

void ConsoleClearToEndOfLine() { BlankRow(consoleState.row, consoleState.column); }

int ConsoleWhereX() { return consoleState.column; }
int ConsoleWhereY() { return consoleState.row - consoleState.windowTop + 1; }

void ConsoleGotoXY(int column, int row) {
    ConsoleState& s = consoleState;
    if (column < 1 || column > kScreenColumns) return;
    if (row < 1 || row > s.windowBottom - s.windowTop + 1) return;
    s.column = column;
    s.row = s.windowTop + row - 1;
    s.wrapPending = false;
}

void ConsoleSetTextColour(std::uint8_t colour) {
    consoleState.foreground = colour & 0x0F;
    consoleState.blink = colour >= 16;
}

void ConsoleSetBackground(std::uint8_t background) { consoleState.background = background & 0x07; }

std::uint8_t ConsoleTextColour() {
    return static_cast<std::uint8_t>(consoleState.foreground + (consoleState.blink ? 16 : 0));
}

std::uint8_t ConsoleBackground() { return consoleState.background; }

// A window that does not fit the screen is ignored; a new window puts the cursor at its
// top left.
void ConsoleSetWindow(int firstRow, int lastRow) {
    ConsoleState& s = consoleState;
    if (firstRow < 1 || lastRow > kScreenRows || firstRow > lastRow) return;
    s.windowTop = firstRow;
    s.windowBottom = lastRow;
    s.column = 1;
    s.row = firstRow;
    s.wrapPending = false;
}

int ConsoleWindowTop() { return consoleState.windowTop; }
int ConsoleWindowBottom() { return consoleState.windowBottom; }

std::uint16_t ConsoleGetTextMode() { return consoleState.textMode; }

// Setting a mode starts it afresh: whole-screen window, light grey on black, cleared.
void ConsoleSetTextMode(std::uint16_t mode) {
    ConsoleState& s = consoleState;
    s.textMode = mode;
    s.windowTop = 1;
    s.windowBottom = kScreenRows;
    s.foreground = 7;
    s.blink = false;
    s.background = 0;
    ConsoleClearWindow();
}

void ConsoleSetCursorVisible(bool visible) { consoleState.cursorVisible = visible; }

// Called once per byte shown, so it must stay cheap: a flag test, and when no key is
// queued the backend's non-blocking look on every kTestsPerFetch-th test only, so that
// at most that many bytes go out before a key is seen: microseconds on a socket or a
// pty, 4 ms on a 9600 bps line. A backend whose keys arrive while the door waits has
// the first test after a wait ask it at once.
bool ConsoleKeyWaiting() {
    PollSignals();
    ConsoleState& s = consoleState;
    if (s.keys.empty() && --s.testsBeforeFetch <= 0) {
        s.testsBeforeFetch = kTestsPerFetch;
        FetchKeys(true);
    }
    return !s.keys.empty();
}

std::uint8_t ConsoleReadKey() {
    PollSignals();
    if (consoleState.keys.empty()) {
        Refresh();
        FetchKeys(false);
        while (consoleState.keys.empty()) {
            WakeIdleWithin(kIdleNoLimit);
            IdleWait();
            FetchKeys(false);
        }
    }
    const std::uint8_t key = consoleState.keys.front();
    consoleState.keys.pop_front();
    return key;
}

void ConsoleDelay(std::uint32_t ms) {
    Refresh();
    Delay(ms);
}

void ConsoleRefresh() { Refresh(); }

int ConsoleKeyboardDescriptor() {
    return consoleState.backend ? consoleState.backend->keyboardDescriptor() : -1;
}

ConsoleCell ConsoleCellAt(int column, int row) {
    if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return ConsoleCell{};
    return ModelCell(column, row);
}

std::string ConsoleRowText(int row) {
    std::string text;
    if (row < 1 || row > kScreenRows) return text;
    text.reserve(kScreenColumns);
    for (int c = 1; c <= kScreenColumns; ++c) text += static_cast<char>(ModelCell(c, row).ch);
    return text;
}

void ConsoleQueueKeys(std::string_view keys) {
    for (char k : keys) consoleState.keys.push_back(static_cast<std::uint8_t>(k));
}

void ConsoleQueueKey(std::uint8_t key) { consoleState.keys.push_back(key); }

bool ConsoleBellRang() { return consoleState.bells > 0; }
int ConsoleBellCount() { return consoleState.bells; }

void ConsoleWriteRunError(const char* text) {
    if (consoleState.column != 1) ConsoleLineEnd();
    ConsoleWriteText(text);
    ConsoleLineEnd();
}
