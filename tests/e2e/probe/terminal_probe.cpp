// The sysop's terminal driven step by step, for the end-to-end tests: each key typed at
// it writes a few cells of the console and refreshes once, so that a test reads the
// screen through a terminal emulator after every step.
//   b  "BBBB" at columns 70-73 of the last row (a change of one colour in one row, the
//      cursor staying: the status line's clock)
//   a  "AAAA" there again and an "a" on the first row (two rows: ncurses draws)
//   q  the end
#include <string_view>

#include "console/console.h"

namespace {

constexpr int kCursorColumn = 1;
constexpr int kCursorRow = 5;

void Put(int column, int row, std::string_view text) {
    ConsoleGotoXY(column, row);
    ConsoleWriteText(text);
}

void Step(std::uint8_t key) {
    if (key == 'b') Put(70, 25, "BBBB");
    if (key == 'a') {
        Put(70, 25, "AAAA");
        Put(1, 1, "a");
    }
    ConsoleGotoXY(kCursorColumn, kCursorRow);
    ConsoleRefresh();
}

}  // namespace

int main() {
    ConsoleStartTerminal();
    ConsoleSetWindow(1, 25);
    ConsoleSetTextColour(7);
    ConsoleSetBackground(1);
    Put(1, 25, "status");
    Put(70, 25, "AAAA");
    Step(0);
    for (std::uint8_t key = ConsoleReadKey(); key != 'q'; key = ConsoleReadKey()) Step(key);
    ConsoleStop();
    return 0;
}
