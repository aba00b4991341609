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

// What the terminal backend shows on a terminal smaller than 80 x 25: as much of the
// screen as fits, the last row (the door's status line) on the terminal's last row; or
// (for menus whose prompts would fall off the screen) the screen as it is on 80 x 24
// while its 25th row is blank, else only a notice asking for 80 x 25, the keys typed
// held back until the window is large enough.
enum class SmallTerminal { kShowWhatFits, kAskForFullSize };

// Backends. `ConsoleStartTerminal` takes over the sysop's terminal (saving its text
// mode), drawing on its normal screen; `ConsoleStop` gives it back with its modes
// restored and the last screen left standing, the cursor on a fresh line below it, and
// is safe to call more than once and from the exit chain. Without a usable terminal
// (standard output no terminal, or a terminal type that cannot place the cursor, such
// as dumb) it starts the headless backend instead and returns false, the reason in
// `ConsoleTerminalProblem`. An unknown terminal type is drawn as a basic ANSI terminal,
// and a note says so on stderr after the end. `ConsoleStartHeadless` shows nothing.
// Both reset the model.
bool ConsoleStartTerminal(SmallTerminal small = SmallTerminal::kShowWhatFits);
const std::string& ConsoleTerminalProblem();
// While the notice asking for 80 x 25 stands, X, Q (either case), Esc and Ctrl-C call
// leave at once (which ends the program), with the terminal set to show what fits of
// the program's last words. Without a leave every key waits for the screen.
void ConsoleOnNoticeLeave(void (*leave)());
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
