// Kept apart: <asm/termbits.h> and glibc's <termios.h> define the same names.
#include "platform/lines/serial_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetExactSerialSpeed(int fd, long bitsPerSecond) {
    termios2 mode{};
    if (bitsPerSecond <= 0 || ioctl(fd, TCGETS2, &mode) != 0) return false;
    // The speed code sits in c_cflag twice, for output and, shifted by IBSHIFT, for input. BOTHER
    // in both places makes the kernel take the rates from c_ospeed and c_ispeed.
    mode.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    mode.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    mode.c_ispeed = static_cast<speed_t>(bitsPerSecond);
    mode.c_ospeed = static_cast<speed_t>(bitsPerSecond);
    if (ioctl(fd, TCSETS2, &mode) != 0) return false;
    // A driver may accept the call yet settle on another rate, so only an exact match read back
    // counts.
    termios2 check{};
    return ioctl(fd, TCGETS2, &check) == 0 && check.c_ospeed == static_cast<speed_t>(bitsPerSecond);
}

long SerialOutputSpeed(int fd) {
    termios2 mode{};
    if (ioctl(fd, TCGETS2, &mode) != 0) return -1;
    return static_cast<long>(mode.c_ospeed);
}
