// The terminal backend: shows the model on the sysop's terminal through ncursesw and
// reads its keyboard. Each cell becomes the Unicode form of its code page 437 glyph in
// one of the 16 PC colours (bold stands in for the bright half where the terminal has
// only 8), blink as the terminal's blink. Drawing is batched: the model is compared
// with what was last shown and only changed rows go out, at refresh points only.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/backend.h"
#include "console/cp437.h"
#include "platform/pc/intr.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"

namespace {

constexpr int kEscapeDelayMs = 25;
constexpr int kKeyboardFd = STDIN_FILENO;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) in curses terms.
constexpr std::array<short, 8> kCursesColour = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

struct TerminalState {
    SCREEN* screen = nullptr;
    bool active = false;
    bool keyboard = false;
    bool colour = false;
    bool sixteenColours = false;
    bool endHandlersInstalled = false;
    std::array<ConsoleCell, kScreenColumns * kScreenRows> shown{};
    bool shownValid = false;
    int shownCursorVisible = -1;
    int idleHook = 0;
    long long lastLook = -1;
    std::string runError;
};
TerminalState terminal;

bool SameCell(const ConsoleCell& a, const ConsoleCell& b) {
    return a.ch == b.ch && a.foreground == b.foreground && a.blink == b.blink &&
           a.background == b.background;
}

// Pair 0 is the terminal's grey on black; the numbering puts that colour there.
short PairOf(const ConsoleCell& cell) {
    if (terminal.sixteenColours) return static_cast<short>((cell.background * 16 + cell.foreground) ^ 7);
    return static_cast<short>((cell.background * 8 + (cell.foreground & 7)) ^ 7);
}

void InitColours() {
    terminal.colour = has_colors();
    if (!terminal.colour) return;
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    terminal.sixteenColours = COLORS >= 16 && COLOR_PAIRS >= 128;
    const int foregrounds = terminal.sixteenColours ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < foregrounds; ++fg) {
            ConsoleCell cell{' ', static_cast<std::uint8_t>(fg), false, static_cast<std::uint8_t>(bg)};
            const short pair = PairOf(cell);
            if (pair == 0) continue;
            const short curses = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
            init_pair(pair, curses, kCursesColour[bg]);
        }
    }
}

cchar_t Glyph(const ConsoleCell& cell) {
    attr_t attrs = A_NORMAL;
    if (cell.blink) attrs |= A_BLINK;
    if (!terminal.sixteenColours && cell.foreground >= 8) attrs |= A_BOLD;
    if (!terminal.colour && cell.background != 0) attrs |= A_REVERSE;
    const wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t out;
    setcchar(&out, text, attrs, terminal.colour ? PairOf(cell) : 0, nullptr);
    return out;
}

void DrawRow(int row, int width) {
    std::array<cchar_t, kScreenColumns> line;
    for (int c = 1; c <= kScreenColumns; ++c) line[c - 1] = Glyph(ModelCell(c, row));
    // Writes the row in place: no wrap, no scroll, even in the bottom right cell.
    mvwadd_wchnstr(stdscr, row - 1, 0, line.data(), width);
}

void RefreshTerminal() {
    if (!terminal.active) return;
    const int rows = LINES < kScreenRows ? LINES : kScreenRows;
    const int width = COLS < kScreenColumns ? COLS : kScreenColumns;
    for (int r = 1; r <= rows; ++r) {
        bool changed = !terminal.shownValid;
        for (int c = 1; c <= kScreenColumns && !changed; ++c)
            changed = !SameCell(ModelCell(c, r), terminal.shown[(r - 1) * kScreenColumns + c - 1]);
        if (!changed) continue;
        DrawRow(r, width);
        for (int c = 1; c <= kScreenColumns; ++c)
            terminal.shown[(r - 1) * kScreenColumns + c - 1] = ModelCell(c, r);
    }
    terminal.shownValid = true;
    const int visible = consoleState.cursorVisible ? 1 : 0;
    if (visible != terminal.shownCursorVisible) {
        curs_set(visible);
        terminal.shownCursorVisible = visible;
    }
    if (consoleState.row <= rows && consoleState.column <= width)
        wmove(stdscr, consoleState.row - 1, consoleState.column - 1);
    wnoutrefresh(stdscr);
    doupdate();
}

void QueueExtended(std::uint8_t scan) {
    ConsoleQueueKey(0);
    ConsoleQueueKey(scan);
}

void TakeKeyCode(wint_t code) {
    if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(10))) {
        QueueExtended(static_cast<std::uint8_t>(59 + (code - KEY_F(1))));
        return;
    }
    switch (code) {
        case KEY_HOME: case KEY_A1: QueueExtended(71); break;
        case KEY_UP: QueueExtended(72); break;
        case KEY_PPAGE: case KEY_A3: QueueExtended(73); break;
        case KEY_LEFT: QueueExtended(75); break;
        case KEY_RIGHT: QueueExtended(77); break;
        case KEY_END: case KEY_C1: QueueExtended(79); break;
        case KEY_DOWN: QueueExtended(80); break;
        case KEY_NPAGE: case KEY_C3: QueueExtended(81); break;
        case KEY_IC: QueueExtended(82); break;
        case KEY_DC: QueueExtended(83); break;
        case KEY_BACKSPACE: ConsoleQueueKey(8); break;
        case KEY_ENTER: ConsoleQueueKey(13); break;
        case KEY_RESIZE: terminal.shownValid = false; break;
        default: break;  // keys a PC keyboard does not have
    }
}

void TakeCharacter(wint_t ch) {
    // Linux terminals send DEL for the Backspace key; the PC's Backspace is 8.
    if (ch == 127) {
        ConsoleQueueKey(8);
    } else if (ch < 128) {
        ConsoleQueueKey(static_cast<std::uint8_t>(ch));
    } else if (std::uint8_t pc = 0; UnicodeToCp437(static_cast<char32_t>(ch), pc)) {
        ConsoleQueueKey(pc);
    }
}

// The key test runs once per byte shown: a frequent look asks the terminal at most once
// per tick of the coarse clock (a few milliseconds, read without a system call).
bool LookedJustNow() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long tick = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (tick == terminal.lastLook) return true;
    terminal.lastLook = tick;
    return false;
}

// A poll first, so that a look with nothing typed costs one system call and no ncurses
// read (which would also refresh the screen).
void FetchTerminalKeys(bool frequentLook) {
    if (!terminal.active || !terminal.keyboard) return;
    if (frequentLook && LookedJustNow()) return;
    pollfd p{kKeyboardFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    wint_t ch = 0;
    for (int got = wget_wch(stdscr, &ch); got != ERR; got = wget_wch(stdscr, &ch)) {
        if (got == KEY_CODE_YES)
            TakeKeyCode(ch);
        else
            TakeCharacter(ch);
    }
}

void Bell() {
    if (terminal.active) beep();
}

int TerminalKeyboard() { return terminal.active && terminal.keyboard ? kKeyboardFd : -1; }

void StopTerminal() {
    if (!terminal.active) return;
    RefreshTerminal();
    terminal.active = false;
    RemoveIdleHook(terminal.idleHook);
    terminal.idleHook = 0;
    if (terminal.keyboard) RemoveIdleDescriptor(kKeyboardFd);
    SetRunErrorWriter(nullptr);
    SetCursorShapeHook(nullptr);
    curs_set(1);
    endwin();
    delscreen(terminal.screen);
    terminal.screen = nullptr;
    std::fflush(stdout);
    // The terminal's own screen is back; the report stays readable there.
    if (!terminal.runError.empty()) {
        std::fprintf(stderr, "%s\n", terminal.runError.c_str());
        terminal.runError.clear();
    }
}

constexpr ConsoleBackend kTerminal = {
    true, RefreshTerminal, FetchTerminalKeys, Bell, StopTerminal, TerminalKeyboard,
};

void WriteRunError(const char* text) {
    ConsoleWriteRunError(text);
    terminal.runError = text;
    RefreshTerminal();
}

// Box drawing needs a UTF-8 locale; a bare "C" locale (usual for services) gets C.UTF-8.
void UseUtf8() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void StopAtExit() { ConsoleStop(); }


}  // namespace

void ConsoleStartTerminal() {
    if (terminal.active) {
        ConsoleUseBackend(&kTerminal);
        terminal.shownValid = false;
        return;
    }
    if (!isatty(STDOUT_FILENO)) {
        ConsoleStartHeadless();
        return;
    }
    UseUtf8();
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        ConsoleStartHeadless();
        return;
    }
    ConsoleUseBackend(&kTerminal);
    terminal.screen = screen;
    set_term(screen);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    // Every refresh is finished even while keys are arriving; the screen never lags
    // behind a sysop who types fast.
    typeahead(-1);
    set_escdelay(kEscapeDelayMs);
    InitColours();
    terminal.active = true;
    terminal.keyboard = isatty(kKeyboardFd);
    terminal.shownValid = false;
    terminal.shownCursorVisible = -1;
    terminal.runError.clear();
    if (terminal.keyboard) AddIdleDescriptor(kKeyboardFd);
    terminal.idleHook = AddIdleHook(RefreshTerminal);
    SetRunErrorWriter(WriteRunError);
    SetCursorShapeHook([](std::uint16_t cx) { ConsoleSetCursorVisible(cx != 0x2000); });
    if (!terminal.endHandlersInstalled) {
        terminal.endHandlersInstalled = true;
        PushExitHandler(ConsoleStop);
        // Also when the program ends without going through Halt.
        std::atexit(StopAtExit);
    }
    RefreshTerminal();
}
