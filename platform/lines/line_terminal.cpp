#include "platform/lines/line_terminal.h"

#include <unistd.h>


std::shared_ptr<SavedTerminal> MakeTerminalRaw(int fd, TerminalUse use) {
    auto terminal = std::make_shared<SavedTerminal>();
    terminal->fd = fd;
    if (!isatty(fd) || tcgetattr(fd, &terminal->mode) != 0) return terminal;
    terminal->saved = true;
    termios raw = terminal->mode;
    cfmakeraw(&raw);
    if (use == TerminalUse::SerialPort) {
        raw.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | HUPCL);
        raw.c_cflag |= CLOCAL | CREAD | CS8;
    }
    // One byte satisfies a read; with O_NONBLOCK an empty terminal says EAGAIN, so a
    // read of 0 bytes means only a hang-up.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    return terminal;
}

void RestoreTerminal(SavedTerminal& terminal) {
    if (!terminal.saved) return;
    terminal.saved = false;
    tcsetattr(terminal.fd, TCSANOW, &terminal.mode);
}
