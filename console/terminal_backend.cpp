// The terminal backend: shows the model on the sysop's terminal through ncursesw and
// reads its keyboard. Each cell becomes the Unicode form of its code page 437 glyph in
// one of the 16 PC colours (bold stands in for the bright half where the terminal has
// only 8), blink as the terminal's blink. Drawing is batched: the model is compared
// with what was last shown and only changed rows go out, at refresh points only.
//
// It draws on the terminal's normal screen, as the PC programs drew on theirs, so that
// what a program said last (the editor's "Changes Saved.", the door's hang-up notice)
// is still there after it ends.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <deque>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "console/backend.h"
#include "console/cp437.h"
// After the project's headers: its capability macros (bell, lines) would rename their
// fields.
#include <term.h>
#include "platform/pc/intr.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"
#include "platform/runtime/letter_case.h"

namespace {

constexpr int kEscapeDelayMs = 25;
constexpr int kKeyboardFd = STDIN_FILENO;
constexpr int kScreenFd = STDOUT_FILENO;

// The description drawn with when the terminal's own is not installed here.
constexpr const char* kBasicTerminal = "ansi";

// Alt with a letter or digit arrives as Esc and the key (within the escape delay); a PC
// keyboard gives 0 and the Alt scan code for it.
constexpr std::string_view kAltKeys = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::array<std::uint8_t, 36> kAltScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
    129, 120, 121, 122, 123, 124, 125, 126, 127, 128,
};
constexpr int kAltKeyBase = KEY_MAX + 1;
constexpr int kAltShiftedBase = kAltKeyBase + static_cast<int>(kAltKeys.size());

// The PC's Ctrl-2 (NUL): an extended key, so the key after it is never read as its
// scan code.
constexpr std::uint8_t kNulScanCode = 3;

// Keys of today's terminals that the basic description lacks, for a terminal drawn
// with it.
struct KeySequence {
    const char* sequence;
    int code;
};
constexpr std::array<KeySequence, 25> kCommonKeys = {{
    {"\033OP", KEY_F(1)}, {"\033OQ", KEY_F(2)}, {"\033OR", KEY_F(3)}, {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)},
    {"\033OA", KEY_UP}, {"\033OB", KEY_DOWN}, {"\033OC", KEY_RIGHT}, {"\033OD", KEY_LEFT},
    {"\033OH", KEY_HOME}, {"\033[F", KEY_END}, {"\033OF", KEY_END},
    {"\033[2~", KEY_IC}, {"\033[3~", KEY_DC}, {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
}};

// Set by SIGWINCH; the next refresh takes the new size.
volatile std::sig_atomic_t resizePending = 0;
// Set by SIGTSTP; the next refresh gives the terminal back and stops (StopForShell).
volatile std::sig_atomic_t stopPending = 0;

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
    SmallTerminal small = SmallTerminal::kShowWhatFits;
    // Indexed by the terminal's rows: what each shows.
    std::array<ConsoleCell, kScreenColumns * kScreenRows> shown{};
    bool shownValid = false;
    int shownCursorVisible = -1;
    // Where the last refresh left the cursor (terminal row and column; row 0: not
    // placed), -1 before the first.
    int shownCursorRow = -1;
    int shownCursorColumn = -1;
    // On a terminal of fewer than 25 rows: the model rows above the first one shown.
    int viewTop = 0;
    // The notice asking for 80 x 25 stands, for the size it names (0 x 0: none).
    int noticeColumns = 0;
    int noticeRows = 0;
    // What is typed while it stands waits here for the screen it was meant for; only the
    // keys that leave (ConsoleOnNoticeLeave) act at once.
    std::deque<std::uint8_t> heldKeys;
    void (*leaveNotice)() = nullptr;
    int idleHook = 0;
    int wakeHook = 0;
    long long lastLook = -1;
    // The wait just ended found the keyboard quiet.
    bool keyboardQuiet = false;
    std::string runError;
    // Said on stderr after the end when the terminal was drawn with the basic
    // description.
    std::string basicNote;
    struct sigaction previousResize {};
    struct sigaction previousStop {};
    bool stopTaken = false;
    std::string problem;
    // The bytes of a direct change (DrawDirect): the cursor address of each cell, and
    // for each colour pair ncurses' own change from its normal rendition to the pair and
    // back.
    std::array<std::string, kScreenColumns * kScreenRows> addresses;
    std::array<std::string, 128> pairOn;
    std::array<std::string, 128> pairOff;
    // The columns of each terminal row (index 1 to 25) written directly since ncurses
    // last drew: its screens still hold the cells from before there (first 0: none).
    std::array<std::pair<int, int>, kScreenRows + 1> cursesBehind{};
    bool cursesBehindAny = false;
};
TerminalState terminal;

// A cell is its four bytes, none of them padding: every refresh compares the rows it was
// told of cell by cell, so the comparison is one load and compare a cell.
static_assert(sizeof(ConsoleCell) == 4);
bool SameCell(const ConsoleCell& a, const ConsoleCell& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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

ConsoleCell& Shown(int column, int terminalRow) {
    return terminal.shown[(terminalRow - 1) * kScreenColumns + (column - 1)];
}

// Columns first to last of the row as ncurses' cells, written in place into a window:
// no wrap, no scroll, even in the bottom right cell.
using CellLine = std::array<cchar_t, kScreenColumns>;

void GlyphsOf(int modelRow, int first, int last, CellLine& line) {
    for (int c = first; c <= last; ++c) line[c - first] = Glyph(ModelCell(c, modelRow));
}

void PutCells(WINDOW* window, int terminalRow, int first, int last, const CellLine& line) {
    mvwadd_wchnstr(window, terminalRow - 1, first - 1, line.data(), last - first + 1);
}

void PutCellsKeepingCursor(WINDOW* window, int terminalRow, int first, int last, const CellLine& line) {
    int cursorY = 0;
    int cursorX = 0;
    getyx(window, cursorY, cursorX);
    PutCells(window, terminalRow, first, last, line);
    wmove(window, cursorY, cursorX);
}

void DrawCells(int modelRow, int terminalRow, int first, int last) {
    CellLine line;
    GlyphsOf(modelRow, first, last, line);
    PutCells(stdscr, terminalRow, first, last, line);
}

// The span of columns where the model's row differs from what the terminal row shows
// (all of it when the terminal's rows are not known); first 0 when nothing does.
struct Span {
    int first = 0;
    int last = 0;
};

Span ChangedSpan(int modelRow, int terminalRow, int width) {
    int first = 1;
    int last = width;
    if (terminal.shownValid) {
        while (first <= width && SameCell(ModelCell(first, modelRow), Shown(first, terminalRow))) ++first;
        if (first > width) return {};
        while (SameCell(ModelCell(last, modelRow), Shown(last, terminalRow))) --last;
    }
    return {first, last};
}

std::string* capture = nullptr;
int Capture(int byte) {
    capture->push_back(static_cast<char>(byte));
    return byte;
}

// ncurses' own bytes for going from its normal rendition to each pair and back, taken
// as the terminal starts, before the refresh that ends in that rendition; the cursor
// addresses of this terminal are taken as they are needed.
void TakeDirectBytes() {
    for (std::string& address : terminal.addresses) address.clear();
    const int pairs = std::min<int>(COLOR_PAIRS, static_cast<int>(terminal.pairOn.size()));
    for (int pair = 0; pair < pairs; ++pair) {
        terminal.pairOn[pair].clear();
        terminal.pairOff[pair].clear();
        if (!terminal.colour) continue;
        capture = &terminal.pairOn[pair];
        vid_puts(A_NORMAL, static_cast<short>(pair), nullptr, Capture);
        capture = &terminal.pairOff[pair];
        vid_puts(A_NORMAL, 0, nullptr, Capture);
    }
    capture = nullptr;
}

const std::string& Address(int terminalRow, int column) {
    std::string& address = terminal.addresses[(terminalRow - 1) * kScreenColumns + (column - 1)];
    if (address.empty()) {
        const char* place = tiparm(tigetstr("cup"), terminalRow - 1, column - 1);
        if (place) address = place;
    }
    return address;
}

// A few cells of one colour changed in one row and the cursor stays where it is (the
// status line's clock, once a second). ncurses' refresh would weigh its cursor moves and
// build each capability's string anew, and that costs several times the write of the
// same bytes. So the cells are written here: their address, ncurses' bytes for the
// colour, the characters, the cursor's address and ncurses' bytes back to its normal
// rendition, in one write. Before ncurses draws again its three screens (what is drawn,
// what it will send, what the terminal shows) get the same cells, so it goes on as if it
// had sent them itself. False when the change needs ncurses: an attribute besides colour, a
// character outside printable ASCII, several colours, the last cell of the last row
// (where a write may scroll), or a cursor ncurses has not placed.
constexpr int kDirectCells = 8;

bool DrawDirect(int modelRow, int terminalRow, Span span) {
    if (!terminal.colour || span.last - span.first + 1 > kDirectCells) return false;
    if ((terminalRow == LINES && span.last == COLS) || terminal.shownCursorRow <= 0) return false;
    const ConsoleCell& firstCell = ModelCell(span.first, modelRow);
    char characters[kDirectCells];
    for (int c = span.first; c <= span.last; ++c) {
        const ConsoleCell& cell = ModelCell(c, modelRow);
        if (cell.blink || (!terminal.sixteenColours && cell.foreground >= 8)) return false;
        if (cell.foreground != firstCell.foreground || cell.background != firstCell.background) return false;
        if (cell.ch < 0x20 || cell.ch > 0x7e || Cp437ToUnicode(cell.ch) != cell.ch) return false;
        characters[c - span.first] = static_cast<char>(cell.ch);
    }
    const auto pair = static_cast<std::size_t>(PairOf(firstCell));
    if (pair >= terminal.pairOn.size() || terminal.pairOn[pair].empty() || terminal.pairOff[pair].empty())
        return false;
    const std::string& there = Address(terminalRow, span.first);
    const std::string& back = Address(terminal.shownCursorRow, terminal.shownCursorColumn);
    if (there.empty() || back.empty()) return false;

    // Put together on the stack: the heap's lines are one more cost of every tick.
    std::array<char, 512> out;
    std::size_t length = 0;
    const auto add = [&out, &length](std::string_view bytes) {
        const std::size_t n = std::min(bytes.size(), out.size() - length);
        std::copy_n(bytes.data(), n, out.data() + length);
        length += n;
    };
    add(there);
    add(terminal.pairOn[pair]);
    add(std::string_view(characters, static_cast<std::size_t>(span.last - span.first + 1)));
    add(back);
    add(terminal.pairOff[pair]);
    if (length == out.size()) return false;  // more than ever seen: ncurses sends it

    // ncurses' screens are brought up to date only before it next draws (CatchUpCurses):
    // building its cells and writing them into its three screens every second would cost
    // more than the write itself.
    auto& behind = terminal.cursesBehind[terminalRow];
    behind = behind.first == 0 ? std::pair{span.first, span.last}
                               : std::pair{std::min(behind.first, span.first), std::max(behind.second, span.last)};
    terminal.cursesBehindAny = true;
    std::fflush(stdout);
    for (std::size_t sent = 0; sent < length;) {
        const ssize_t n = ::write(kScreenFd, out.data() + sent, length - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{kScreenFd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return true;
}

// The cells written directly go into ncurses' three screens as the terminal shows
// them; called before anything ncurses draws, or it would take those cells to hold what
// it last sent there.
void CatchUpCurses() {
    if (!terminal.cursesBehindAny) return;
    terminal.cursesBehindAny = false;
    for (int r = 1; r <= kScreenRows; ++r) {
        const auto [first, last] = std::exchange(terminal.cursesBehind[r], std::pair{0, 0});
        if (first == 0 || r > LINES) continue;
        CellLine line;
        for (int c = first; c <= last; ++c) line[c - first] = Glyph(Shown(c, r));
        for (WINDOW* screen : {stdscr, newscr, curscr}) PutCellsKeepingCursor(screen, r, first, last, line);
    }
}

int ShownRows() { return std::min(LINES, kScreenRows); }

bool LastRowBlank() {
    for (int c = 1; c <= kScreenColumns; ++c) {
        const ConsoleCell& cell = ModelCell(c, kScreenRows);
        if (cell.ch != ' ' || cell.background != 0) return false;
    }
    return true;
}

// A menu program needs its 80 columns, and its 25 rows only while it uses the last one:
// one row fewer (the size of most terminals) shows every screen that leaves it blank.
bool TooSmall() {
    if (terminal.small != SmallTerminal::kAskForFullSize) return false;
    if (COLS < kScreenColumns || LINES < kScreenRows - 1) return true;
    return LINES < kScreenRows && !LastRowBlank();
}

// A terminal of fewer than 25 rows shows the model's last row (the door's status line)
// on its own last row and, above it, the rows around the cursor; a menu program's
// screen, which never uses that row there, shows as it is.
int ModelRowOf(int terminalRow, int rows) {
    if (rows >= kScreenRows || terminal.small == SmallTerminal::kAskForFullSize) return terminalRow;
    if (terminalRow == rows) return kScreenRows;
    return terminal.viewTop + terminalRow;
}

void FollowCursor(int rows) {
    if (rows >= kScreenRows || terminal.small == SmallTerminal::kAskForFullSize) {
        terminal.viewTop = 0;
        return;
    }
    const int above = rows - 1;
    int top = terminal.viewTop;
    const int cursor = consoleState.row;
    if (cursor < kScreenRows) {
        if (cursor <= top) top = cursor - 1;
        if (cursor > top + above) top = cursor - above;
    }
    top = std::clamp(top, 0, kScreenRows - 1 - above);
    if (top != terminal.viewTop) terminal.shownValid = false;
    terminal.viewTop = top;
}

void ShowKeyboard(bool shown) {
    if (!terminal.keyboard) return;
    if (shown)
        AddIdleDescriptor(kKeyboardFd);
    else
        RemoveIdleDescriptor(kKeyboardFd);
}

// The size comes from the terminal itself; ncurses then resizes its screens.
void TakeNewSize() {
    resizePending = 0;
    winsize size {};
    if (ioctl(kScreenFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    CatchUpCurses();
    resizeterm(size.ws_row, size.ws_col);
    werase(stdscr);
    clearok(curscr, TRUE);
    terminal.shownValid = false;
    // A notice on the screen stays noted as shown (its keyboard left out of the wait)
    // but is drawn again for the new size.
    terminal.noticeRows = -1;
}

void ShowNotice() {
    if (terminal.noticeColumns == COLS && terminal.noticeRows == LINES) return;
    // Without a way out the keyboard waits for the screen; with one it is read.
    if (terminal.noticeColumns == 0 && !terminal.leaveNotice) ShowKeyboard(false);
    terminal.noticeColumns = COLS;
    terminal.noticeRows = LINES;
    CatchUpCurses();
    const std::string notice[2] = {
        "Please make this window at least 80 x 25.",
        "It is " + std::to_string(COLS) + " x " + std::to_string(LINES) + " now.",
    };
    werase(stdscr);
    const int top = std::max(0, LINES / 2 - 1);
    for (int i = 0; i < 2 && top + i < LINES; ++i) {
        const int length = static_cast<int>(notice[i].size());
        mvwaddnstr(stdscr, top + i, std::max(0, (COLS - length) / 2), notice[i].c_str(), COLS);
    }
    wmove(stdscr, std::min(top + 2, LINES - 1), 0);
    wnoutrefresh(stdscr);
    doupdate();
}

void LeaveNotice() {
    if (terminal.noticeColumns == 0) return;
    terminal.noticeColumns = terminal.noticeRows = 0;
    werase(stdscr);
    terminal.shownValid = false;
    if (!terminal.leaveNotice) ShowKeyboard(true);
    for (const std::uint8_t key : terminal.heldKeys) ConsoleQueueKey(key);
    terminal.heldKeys.clear();
}

// A stop asked for (a shell's job control, kill -TSTP) is taken here rather than in
// the signal handler, where ncurses would take it: ncurses draws the screen again from
// its own screens, which may lack the cells written directly. The terminal is given back
// as at the end, the program stops (the kernel drops the stop of a program that no
// shell would go on with), and going on draws every row again.
void StopForShell() {
    stopPending = 0;
    endwin();
    std::fflush(stdout);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    clearok(curscr, TRUE);
    terminal.shownValid = false;
}

void RefreshTerminal() {
    if (!terminal.active) return;
    if (stopPending) StopForShell();
    if (resizePending) TakeNewSize();
    if (TooSmall()) {
        ShowNotice();
        return;
    }
    LeaveNotice();
    const int rows = ShownRows();
    const int width = COLS < kScreenColumns ? COLS : kScreenColumns;
    FollowCursor(rows);
    // Only rows written since the last refresh can differ from what is shown, unless
    // what is shown is not known.
    const std::uint32_t written = ConsoleTakeWrittenRows() | (terminal.shownValid ? 0 : kAllRows);
    std::array<Span, kScreenRows + 1> changes{};
    int changedRows = 0;
    for (int r = 1; r <= rows; ++r) {
        const int modelRow = ModelRowOf(r, rows);
        if (!(written & (1u << (modelRow - 1)))) continue;
        changes[r] = ChangedSpan(modelRow, r, width);
        if (changes[r].first != 0) ++changedRows;
    }
    const bool shownKnown = terminal.shownValid;
    terminal.shownValid = true;
    const int visible = consoleState.cursorVisible ? 1 : 0;
    int cursorRow = 0;
    for (int r = 1; r <= rows && cursorRow == 0; ++r)
        if (ModelRowOf(r, rows) == consoleState.row && consoleState.column <= width) cursorRow = r;
    const int cursorColumn = cursorRow != 0 ? consoleState.column : 0;
    const bool cursorStays = visible == terminal.shownCursorVisible && cursorRow == terminal.shownCursorRow &&
                             cursorColumn == terminal.shownCursorColumn;
    // Nothing changed on the screen: the terminal is left alone (a clock that ticks
    // once a second costs the terminal one small write a second, and a wait nothing else).
    if (changedRows == 0 && cursorStays) return;
    const bool direct = changedRows == 1 && shownKnown && cursorStays;
    if (!direct) CatchUpCurses();
    bool drawn = false;
    for (int r = 1; r <= rows; ++r) {
        if (changes[r].first == 0) continue;
        const int modelRow = ModelRowOf(r, rows);
        if (!direct || !DrawDirect(modelRow, r, changes[r])) {
            CatchUpCurses();
            DrawCells(modelRow, r, changes[r].first, changes[r].last);
            drawn = true;
        }
        std::copy_n(&ModelCell(1, modelRow), kScreenColumns, &Shown(1, r));
    }
    if (!drawn && cursorStays) return;
    if (visible != terminal.shownCursorVisible) {
        curs_set(visible);
        terminal.shownCursorVisible = visible;
    }
    if (cursorRow != 0) wmove(stdscr, cursorRow - 1, cursorColumn - 1);
    terminal.shownCursorRow = cursorRow;
    terminal.shownCursorColumn = cursorColumn;
    wnoutrefresh(stdscr);
    doupdate();
}

// The terminal row (1-based) below which the last screen ends: its last row with
// anything on it, 0 when it is blank.
int LastRowInUse() {
    if (terminal.noticeColumns != 0) return std::min(std::max(0, LINES / 2 - 1) + 2, LINES);
    for (int r = ShownRows(); r >= 1; --r)
        for (int c = 1; c <= kScreenColumns; ++c)
            if (Shown(c, r).ch != ' ' || Shown(c, r).background != 0) return r;
    return 0;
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
    if (code >= static_cast<wint_t>(kAltKeyBase) && code < static_cast<wint_t>(kAltShiftedBase + kAltKeys.size())) {
        const int index = static_cast<int>(code) - kAltKeyBase;
        QueueExtended(kAltScanCodes[static_cast<std::size_t>(index % static_cast<int>(kAltKeys.size()))]);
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
    } else if (ch == 0) {
        QueueExtended(kNulScanCode);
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

bool LeavesNotice(std::uint8_t key) {
    constexpr std::uint8_t kCtrlC = 3;
    constexpr std::uint8_t kEsc = 27;
    return key == 'X' || key == 'x' || key == 'Q' || key == 'q' || key == kEsc || key == kCtrlC;
}

// The keys just queued behind the first `before` move to the held keys, unless one of
// them leaves the notice: then the program leaves (an extended key's scan code is no
// key of its own).
void HoldNoticeKeys(std::size_t before) {
    std::deque<std::uint8_t>& keys = consoleState.keys;
    for (std::size_t i = before; i < keys.size(); ++i) {
        if (keys[i] == 0) {
            ++i;
            continue;
        }
        if (LeavesNotice(keys[i])) {
            keys.resize(before);
            terminal.heldKeys.clear();
            // What the program says as it leaves is shown as far as it fits.
            terminal.small = SmallTerminal::kShowWhatFits;
            terminal.leaveNotice();
            return;
        }
    }
    terminal.heldKeys.insert(terminal.heldKeys.end(), keys.begin() + static_cast<std::ptrdiff_t>(before),
                             keys.end());
    keys.resize(before);
}

// A poll first, so that a look with nothing typed costs one system call and no ncurses
// read (which would also refresh the screen).
void FetchTerminalKeys(bool frequentLook) {
    if (!terminal.active || !terminal.keyboard) return;
    const bool notice = terminal.noticeColumns != 0;
    if (notice && !terminal.leaveNotice) return;
    if (frequentLook && LookedJustNow()) return;
    if (std::exchange(terminal.keyboardQuiet, false)) return;
    pollfd p{kKeyboardFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    const std::size_t before = consoleState.keys.size();
    wint_t ch = 0;
    for (int got = wget_wch(stdscr, &ch); got != ERR; got = wget_wch(stdscr, &ch)) {
        if (got == KEY_CODE_YES)
            TakeKeyCode(ch);
        else
            TakeCharacter(ch);
    }
    if (notice) HoldNoticeKeys(before);
}

void Bell() {
    if (terminal.active) beep();
}

int TerminalKeyboard() { return terminal.active && terminal.keyboard ? kKeyboardFd : -1; }

bool Present(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// endwin leaves the cursor at the start of the terminal's last row; the shell's prompt
// belongs on the line below the last screen, which ends above that row.
void CursorBelowLastScreen(int lastRow) {
    const char* place = tigetstr("cup");
    if (Present(place)) putp(tiparm(place, lastRow, 0));
    std::fflush(stdout);
}

void OnResize(int) { resizePending = 1; }
void OnStop(int) { stopPending = 1; }

// Taken before ncurses starts, which then leaves SIGWINCH and SIGTSTP to us: a resize or
// a stop wakes the idle wait at once, and the next refresh acts on it. A stop that was
// ignored when the program started stays ignored.
void CatchResizeAndStop() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, &terminal.previousResize);
    resizePending = 0;
    sigaction(SIGTSTP, nullptr, &terminal.previousStop);
    terminal.stopTaken = terminal.previousStop.sa_handler == SIG_DFL;
    action.sa_handler = OnStop;
    if (terminal.stopTaken) sigaction(SIGTSTP, &action, nullptr);
    stopPending = 0;
}

void ReleaseResizeAndStop() {
    sigaction(SIGWINCH, &terminal.previousResize, nullptr);
    resizePending = 0;
    if (terminal.stopTaken) sigaction(SIGTSTP, &terminal.previousStop, nullptr);
    terminal.stopTaken = false;
    stopPending = 0;
}

void StopTerminal() {
    if (!terminal.active) return;
    RefreshTerminal();
    int lastRow = LastRowInUse();
    // With colours of its own, endwin blanks the terminal's last row. A last screen that
    // reaches that row (the door's status line) moves up one line first, which also
    // makes the fresh line below it.
    if (lastRow >= LINES) {
        CatchUpCurses();
        scrollok(stdscr, TRUE);
        scroll(stdscr);
        wnoutrefresh(stdscr);
        doupdate();
        lastRow = LINES - 1;
    }
    terminal.active = false;
    RemoveIdlePreparation(terminal.idleHook);
    terminal.idleHook = 0;
    RemoveWakeHook(terminal.wakeHook);
    terminal.wakeHook = 0;
    if (terminal.keyboard) RemoveIdleDescriptor(kKeyboardFd);
    SetRunErrorWriter(nullptr);
    SetCursorShapeHook(nullptr);
    curs_set(1);
    endwin();
    std::fflush(stdout);
    CursorBelowLastScreen(lastRow);
    delscreen(terminal.screen);
    terminal.screen = nullptr;
    ReleaseResizeAndStop();
    // The terminal's own screen is back; the report stays readable there.
    if (!terminal.runError.empty()) {
        std::fprintf(stderr, "%s\n", terminal.runError.c_str());
        terminal.runError.clear();
    }
    if (!terminal.basicNote.empty()) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, terminal.basicNote.c_str());
        terminal.basicNote.clear();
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

// A terminal that cannot place the cursor (dumb, a printing terminal) shows no screen.
bool CanShowScreen() {
    return Present(tigetstr("cup")) && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
}

// ncurses switches to the alternate screen as it starts (the switch waits in its output
// buffer) and back at endwin; until a screen has been through one endwin it also sends
// its output at every cursor movement, dozens of writes for one screen. So the new
// screen is ended at once, which sends the switch and undoes it, and taken up again with
// both capabilities emptied: everything is drawn on the normal screen and stays there,
// and each refresh goes out in one write. Taking it up clears nothing (the first refresh
// clears, once) but homes the cursor, where ncurses then takes it to be.
void KeepNormalScreen() {
    endwin();
    char* enter = tigetstr("smcup");
    char* leave = tigetstr("rmcup");
    if (Present(enter)) enter[0] = '\0';
    if (Present(leave)) leave[0] = '\0';
    char* clear = tigetstr("clear");
    const char first = Present(clear) ? clear[0] : '\0';
    if (Present(clear)) clear[0] = '\0';
    doupdate();
    if (Present(clear)) clear[0] = first;
    putp(tiparm(tigetstr("cup"), 0, 0));
    std::fflush(stdout);
    clearok(curscr, TRUE);
}

void DefineKeys(bool basicTerminal) {
    for (std::size_t i = 0; i < kAltKeys.size(); ++i) {
        const char key = kAltKeys[i];
        const char lower[3] = {'\033', key, '\0'};
        if (key_defined(lower) == 0) define_key(lower, kAltKeyBase + static_cast<int>(i));
        // Esc O and Esc [ begin the keypad's own sequences.
        if (key >= 'a' && key <= 'z' && key != 'o') {
            const char upper[3] = {'\033', static_cast<char>(Capital(key)), '\0'};
            if (key_defined(upper) == 0) define_key(upper, kAltShiftedBase + static_cast<int>(i));
        }
    }
    if (!basicTerminal) return;
    for (const KeySequence& k : kCommonKeys)
        if (key_defined(k.sequence) == 0) define_key(k.sequence, k.code);
}

enum class TypeFound { kUsable, kNoScreen, kUnknown };

// Looks the terminal type up without starting ncurses: a newterm that fails leaves its
// screen behind.
TypeFound LookUpType(const std::string& name) {
    int status = 0;
    if (name.empty() || setupterm(name.c_str(), kScreenFd, &status) != OK) return TypeFound::kUnknown;
    const bool usable = CanShowScreen();
    del_curterm(cur_term);
    return usable ? TypeFound::kUsable : TypeFound::kNoScreen;
}

SCREEN* OpenScreen() {
    const char* type = std::getenv("TERM");
    std::string name = type ? type : "";
    switch (LookUpType(name)) {
        case TypeFound::kUsable: break;
        case TypeFound::kNoScreen: return nullptr;
        case TypeFound::kUnknown:
            if (LookUpType(kBasicTerminal) != TypeFound::kUsable) return nullptr;
            terminal.basicNote = (name.empty() ? std::string("TERM is not set")
                                               : "the terminal type \"" + name + "\" is not known on this machine") +
                                 ", so the screen was drawn for a basic ANSI terminal; its terminfo entry "
                                 "(Debian: ncurses-term) gives the terminal's own";
            name = kBasicTerminal;
            break;
    }
    CatchResizeAndStop();
    SCREEN* screen = newterm(name.c_str(), stdout, stdin);
    if (!screen) {
        ReleaseResizeAndStop();
        terminal.basicNote.clear();
    }
    return screen;
}

}  // namespace

const std::string& ConsoleTerminalProblem() { return terminal.problem; }

void ConsoleOnNoticeLeave(void (*leave)()) { terminal.leaveNotice = leave; }

bool ConsoleStartTerminal(SmallTerminal small) {
    if (terminal.active) {
        ConsoleUseBackend(&kTerminal);
        terminal.shownValid = false;
        return true;
    }
    terminal.problem.clear();
    if (!isatty(kScreenFd)) {
        terminal.problem = "standard output is not a terminal";
        ConsoleStartHeadless();
        return false;
    }
    UseUtf8();
    SCREEN* screen = OpenScreen();
    if (!screen) {
        const char* type = std::getenv("TERM");
        terminal.problem = std::string("the terminal type \"") + (type ? type : "") + "\" cannot show a screen";
        ConsoleStartHeadless();
        return false;
    }
    ConsoleUseBackend(&kTerminal);
    terminal.screen = screen;
    terminal.small = small;
    KeepNormalScreen();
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
    DefineKeys(!terminal.basicNote.empty());
    InitColours();
    TakeDirectBytes();
    terminal.active = true;
    terminal.keyboard = isatty(kKeyboardFd);
    // A new screen is blank in pair 0, the model's blank: only rows with something on
    // them are drawn at first.
    terminal.shown.fill(ConsoleCell{});
    terminal.shownValid = true;
    terminal.cursesBehind.fill({0, 0});
    terminal.cursesBehindAny = false;
    terminal.shownCursorVisible = -1;
    terminal.shownCursorRow = terminal.shownCursorColumn = -1;
    terminal.viewTop = 0;
    terminal.noticeColumns = terminal.noticeRows = 0;
    terminal.heldKeys.clear();
    terminal.keyboardQuiet = false;
    terminal.runError.clear();
    if (terminal.keyboard) AddIdleDescriptor(kKeyboardFd);
    terminal.idleHook = AddIdlePreparation([] {
        RefreshTerminal();
        // Keys held under the notice that the refresh let go are no reason to sleep.
        return consoleState.keys.empty() ? kIdleNoLimit : 0;
    });
    // A key wait takes what was typed while it slept at its first look; after a wait
    // that found the keyboard quiet that look is spared, the next one asks again.
    terminal.wakeHook = AddWakeHook([] {
        terminal.lastLook = -1;
        terminal.keyboardQuiet = IdleWakeFoundQuiet();
        consoleState.testsBeforeFetch = 0;
    });
    SetRunErrorWriter(WriteRunError);
    SetCursorShapeHook([](std::uint16_t cx) { ConsoleSetCursorVisible(cx != 0x2000); });
    if (!terminal.endHandlersInstalled) {
        terminal.endHandlersInstalled = true;
        PushExitHandler(ConsoleStop);
        // Also when the program ends without going through Halt.
        std::atexit(StopAtExit);
    }
    RefreshTerminal();
    return true;
}
