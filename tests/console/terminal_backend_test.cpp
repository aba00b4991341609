// The terminal backend on a real pseudo-terminal: the program under test runs in a
// child whose terminal is the pty; this process plays the sysop's terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/ansi.h"
#include "console/console.h"

namespace {

struct ChildReport {
    long drawWrites = -1;
    bool terminal = false;
    bool modesRestored = false;
    int keyCount = 0;
    std::uint8_t keys[16] = {};
};

long WriteCalls() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long value = 0;
    while (io >> name >> value)
        if (name == "syscw:") return value;
    return -1;
}

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

constexpr int kKeysExpected = 13;

[[noreturn]] void RunChild(const std::string& header, int reportFd) {
    ChildReport report;
    setenv("TERM", "xterm-256color", 1);
    termios before {};
    tcgetattr(STDIN_FILENO, &before);
    ConsoleStartTerminal();
    report.terminal = ConsoleIsTerminal();
    ConsoleSetWindow(1, 24);
    AnsiStateReset();
    // As the door shows a display file: a byte at a time, a key test after each.
    const long start = WriteCalls();
    for (char c : header) {
        AnsiWriteChar(static_cast<std::uint8_t>(c));
        ConsoleKeyWaiting();
    }
    ConsoleRefresh();
    report.drawWrites = WriteCalls() - start;
    ConsoleGotoXY(1, 22);
    ConsoleWriteText("READY");
    while (report.keyCount < kKeysExpected) report.keys[report.keyCount++] = ConsoleReadKey();
    ConsoleStop();
    ConsoleStop();
    termios after {};
    tcgetattr(STDIN_FILENO, &after);
    report.modesRestored = SameModes(before, after);
    if (write(reportFd, &report, sizeof report) != sizeof report) _exit(2);
    _exit(0);
}

TEST(TerminalBackendTest, DrawsInBatchesDecodesKeysAndGivesTheTerminalBack) {
    std::ifstream in(std::string(MURVANE_SOURCE_DIR) + "/demo/HEADER.ANS", std::ios::binary);
    const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(header.empty());

    int reportPipe[2];
    ASSERT_EQ(pipe(reportPipe), 0);
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(reportPipe[0]);
        RunChild(header, reportPipe[1]);
    }
    close(reportPipe[1]);

    // F1, Up (the keypad's application form), a letter, Backspace as DEL, Enter, an e
    // with acute accent in UTF-8, Ctrl-Space (NUL) and the letter after it, Alt+Q.
    const std::string typed = std::string("\x1bOP\x1bOAa\x7f\r\xc3\xa9") + '\0' + "b\x1bq";
    std::string shown;
    bool typedYet = false;
    ChildReport report;
    bool reported = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reported && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{master, POLLIN, 0}, {reportPipe[0], POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
        }
        if (!typedYet && shown.find("READY") != std::string::npos) {
            typedYet = true;
            ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            reported = read(reportPipe[0], &report, sizeof report) == sizeof report;
            if (!reported) break;
        }
    }
    // Whatever the child wrote last (the terminal given back).
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 200) > 0;) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    if (!reported) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(reportPipe[0]);
    close(master);
    ASSERT_TRUE(reported) << "the child did not finish; it showed:\n" << shown;

    EXPECT_TRUE(report.terminal);
    // About 1100 bytes drawn, 700 of them glyphs: a write per character would be that
    // many. One refresh still takes a few dozen writes, as ncurses flushes at some of
    // its cursor jumps.
    EXPECT_GE(report.drawWrites, 1);
    EXPECT_LE(report.drawWrites, 100);
    const std::vector<int> keys(report.keys, report.keys + report.keyCount);
    EXPECT_EQ(keys, (std::vector<int>{0, 59, 0, 72, 'a', 8, 13, 0x82, 0, 3, 'b', 0, 16}));
    EXPECT_TRUE(report.modesRestored);
    EXPECT_NE(shown.find("\u2554\u2550\u2550"), std::string::npos) << "box drawing as Unicode";
    EXPECT_NE(shown.find("M  U  R  V  A  N  E"), std::string::npos);
    // Drawn on the normal screen: the switch to the alternate screen that ncurses sends
    // as it starts is undone before the first glyph, and the end switches nothing.
    const std::size_t leave = shown.find("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(leave, shown.find("M  U  R  V  A  N  E"));
    EXPECT_EQ(shown.rfind("\x1b[?1049h"), shown.find("\x1b[?1049h"));
    EXPECT_EQ(shown.rfind("\x1b[?1049l"), leave);
    // A visible cursor, on the line below the last screen (READY on row 22 is its last text).
    EXPECT_NE(shown.rfind("\x1b[?25h"), std::string::npos);
    const std::string end = shown.substr(shown.rfind("\x1b[?1l"));
    EXPECT_NE(end.find("\x1b[23;1H"), std::string::npos) << end;
}

}  // namespace
