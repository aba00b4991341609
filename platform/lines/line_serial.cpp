#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/lines/line_fd.h"
#include "platform/lines/line_kinds.h"
#include "platform/lines/line_terminal.h"
#include "platform/lines/serial_speed.h"

namespace {

constexpr int kCarrierCheckMs = 100;

struct SpeedEntry {
    long bitsPerSecond;
    speed_t code;
};
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The fastest standard speed not above the one asked for (the slowest for less).
speed_t SpeedCode(long bitsPerSecond) {
    speed_t code = kSpeeds[0].code;
    for (const SpeedEntry& entry : kSpeeds)
        if (entry.bitsPerSecond <= bitsPerSecond) code = entry.code;
    return code;
}

bool IsStandardSpeed(long bitsPerSecond) {
    for (const SpeedEntry& entry : kSpeeds)
        if (entry.bitsPerSecond == bitsPerSecond) return true;
    return false;
}

// Who else holds the device when the line closes.
enum class SerialOwner {
    Door,  // opened by path: the door's close is the last, so it must not hang the modem up
    Bbs,   // inherited from the BBS, which goes on with it: its mode comes back as it was
};

// A serial device. Where the device has modem lines (TIOCMGET answers) carrier is DCD
// and clear-to-send is CTS; a pty has none and holds carrier until it hangs up. CLOCAL
// keeps the kernel from hanging the port up itself: the door watches DCD.
class SerialLine : public DescriptorLine {
public:
    SerialLine(int fd, std::shared_ptr<SavedTerminal> saved, SerialOwner owner)
        : DescriptorLine({fd, fd, false, true}), fd(fd), saved(std::move(saved)), owner(owner) {
        int bits = 0;
        modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
        if (modemLines) TakeModemBits(bits);
    }
    ~SerialLine() override {
        FlushAtClose();
        // DTR stays up when the door lets go of its port, as on DOS: with HUPCL the
        // kernel would drop it at the close and the modem would hang the caller up
        // before the BBS takes the port back.
        if (owner == SerialOwner::Door) saved->mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        RestoreTerminal(*saved);
    }

    bool Carrier() override { return DescriptorLine::Carrier() && (!modemLines || dcd); }
    bool ClearToSend() override { return !modemLines || cts; }
    // CLOCAL keeps a drop of DCD from reaching poll(): the modem lines are read this often.
    int StatusCheckMs() override { return modemLines ? kCarrierCheckMs : -1; }
    void SetControl(bool dtr, bool rts) override {
        if (!modemLines) return;
        int raise = 0, lower = 0;
        (dtr ? raise : lower) |= TIOCM_DTR;
        (rts ? raise : lower) |= TIOCM_RTS;
        if (raise) ioctl(fd, TIOCMBIS, &raise);
        if (lower) ioctl(fd, TIOCMBIC, &lower);
    }
    void SetSpeed(long bitsPerSecond) override {
        DescriptorLine::SetSpeed(bitsPerSecond);
        if (bitsPerSecond <= 0) return;
        // 14400 and 28800 have no termios name; most drivers take them exactly.
        if (!IsStandardSpeed(bitsPerSecond) && SetExactSerialSpeed(fd, bitsPerSecond)) return;
        termios mode{};
        if (tcgetattr(fd, &mode) != 0) return;
        cfsetispeed(&mode, SpeedCode(bitsPerSecond));
        cfsetospeed(&mode, SpeedCode(bitsPerSecond));
        tcsetattr(fd, TCSANOW, &mode);
    }

protected:
    void RefreshStatus() override {
        int bits = 0;
        if (modemLines && ioctl(fd, TIOCMGET, &bits) == 0) TakeModemBits(bits);
    }

private:
    void TakeModemBits(int bits) {
        dcd = (bits & TIOCM_CAR) != 0;
        cts = (bits & TIOCM_CTS) != 0;
    }

    int fd;
    std::shared_ptr<SavedTerminal> saved;
    SerialOwner owner;
    bool modemLines = false;
    bool dcd = false;
    bool cts = false;
};

}  // namespace

std::unique_ptr<Line> OpenSerialLine(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<SerialLine>(fd, MakeTerminalRaw(fd, TerminalUse::SerialPort), SerialOwner::Door);
}

std::unique_ptr<Line> MakeSerialLine(int fd) {
    return std::make_unique<SerialLine>(fd, MakeTerminalRaw(fd, TerminalUse::SerialPort), SerialOwner::Bbs);
}
