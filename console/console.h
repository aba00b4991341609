#pragma once
// The local console: the sysop's 80 x 25 text screen and keyboard, kept as a model of
// cells with a text window, a cursor and current colours. Both programs draw only
// through these operations. A backend shows the model: the terminal backend (ncursesw)
// on the sysop's terminal, or the headless one, which shows nothing and lets tests read
// the cells and script the keyboard.
//
// Positions are 1-based and relative to the text window; a position outside the window
// is ignored.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct ConsoleCell {
    std::uint8_t ch = ' ';          // code page 437
    std::uint8_t foreground = 7;    // 0 to 15
    bool blink = false;
    std::uint8_t background = 0;    // 0 to 7
};

// Backends. `ConsoleStartTerminal` takes over the sysop's terminal (saving its text
// mode); `ConsoleStop` gives it back intact and is safe to call more than once and from
// the exit chain. `ConsoleStartHeadless` shows nothing. Both reset the model.
void ConsoleStartTerminal();
void ConsoleStartHeadless();
void ConsoleStop();
bool ConsoleIsTerminal();

// Writing. Write character: at the cursor in the current colours, cursor one column
// right, wrapping to the next row; CR to column 1; LF one row down, scrolling the window
// at its last row; backspace one column left without erasing (none in column 1); bell
// beeps.
void ConsoleWriteChar(std::uint8_t c);
void ConsoleWriteText(std::string_view text);
void ConsoleLineEnd();
void ConsoleClearWindow();
void ConsoleClearToEndOfLine();

int ConsoleWhereX();
int ConsoleWhereY();
void ConsoleGotoXY(int column, int row);

// 0 to 31; 16 or more means colour number - 16, blinking.
void ConsoleSetTextColour(std::uint8_t colour);
void ConsoleSetBackground(std::uint8_t background);
std::uint8_t ConsoleTextColour();
std::uint8_t ConsoleBackground();

void ConsoleSetWindow(int firstRow, int lastRow);
int ConsoleWindowTop();
int ConsoleWindowBottom();

std::uint16_t ConsoleGetTextMode();
void ConsoleSetTextMode(std::uint16_t mode);

void ConsoleSetCursorVisible(bool visible);

// Keyboard: a key is waiting (nothing consumed), and the next key, where an extended
// key (F1 to F10, arrows) arrives as 0 and its scan code is the next key read.
bool ConsoleKeyWaiting();
std::uint8_t ConsoleReadKey();

// Waits ms milliseconds, showing what was drawn first.
void ConsoleDelay(std::uint32_t ms);

// Shows what was drawn (batched: the backend draws at key waits, delays, idle waits and
// the end, never per character).
void ConsoleRefresh();

// The descriptor the keyboard is read from, for the idle wait, or -1.
int ConsoleKeyboardDescriptor();

// Tests: the cell at an absolute screen position, a row as text (characters only),
// keys queued for the headless keyboard (extended keys as 0 and the scan code), and
// whether and how often the bell rang since the console started.
ConsoleCell ConsoleCellAt(int column, int row);
std::string ConsoleRowText(int row);
void ConsoleQueueKeys(std::string_view keys);
bool ConsoleBellRang();
int ConsoleBellCount();
