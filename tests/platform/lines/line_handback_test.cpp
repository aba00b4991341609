// What a line changes on its descriptors comes back as it was when the line closes: the
// descriptors are often the BBS's own, which goes on with blocking reads after the door.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/lines/line.h"
#include "platform/lines/line_kinds.h"
#include "platform/lines/line_test_support.h"
#include "platform/lines/serial_speed.h"
#include "support/program_state.h"

namespace {

int Flags(int fd) { return fcntl(fd, F_GETFL); }

struct HandbackCase {
    const char* name;
    bool pty;  // a terminal pair instead of a socket pair
    // Makes the line on the door's end; the line may close what it is given.
    std::function<std::unique_ptr<Line>(int doorEnd)> make;
};

class LineHandback : public ProgramTest, public ::testing::WithParamInterface<HandbackCase> {};

// The door's end is a duplicate of the BBS's: one open file, so one set of flags.
TEST_P(LineHandback, FlagsAndModeComeBackAfterANormalEndAndAHangup) {
    for (const bool hangup : {false, true}) {
        SCOPED_TRACE(hangup ? "hang-up" : "normal end");
        int bbs = -1, peer = -1;
        if (GetParam().pty) {
            ASSERT_EQ(openpty(&peer, &bbs, nullptr, nullptr, nullptr), 0);
        } else {
            int fds[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            bbs = fds[0];
            peer = fds[1];
        }
        fcntl(bbs, F_SETFL, Flags(bbs) | O_APPEND);
        const int before = Flags(bbs);
        termios modeBefore{};
        if (GetParam().pty) {
            ASSERT_EQ(tcgetattr(bbs, &modeBefore), 0);
        }

        auto line = GetParam().make(dup(bbs));
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(Flags(bbs) & O_NONBLOCK);
        line->WriteByte('x');
        line->Flush();
        if (hangup) {
            close(peer);
            peer = -1;
            EXPECT_TRUE(CarrierDrops(*line));
        }
        line.reset();

        EXPECT_EQ(Flags(bbs), before);
        // A hung-up terminal has no mode left to read.
        if (GetParam().pty && !hangup) {
            termios modeAfter{};
            ASSERT_EQ(tcgetattr(bbs, &modeAfter), 0);
            EXPECT_EQ(modeAfter.c_lflag, modeBefore.c_lflag);
            EXPECT_EQ(modeAfter.c_iflag, modeBefore.c_iflag);
            EXPECT_EQ(modeAfter.c_oflag, modeBefore.c_oflag);
            EXPECT_EQ(modeAfter.c_cflag, modeBefore.c_cflag);
        }
        close(bbs);
        if (peer >= 0) close(peer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LineHandback,
    ::testing::Values(HandbackCase{"Socket", false, [](int fd) { return MakeSocketLine(fd); }},
                      HandbackCase{"Telnet", false, [](int fd) { return MakeTelnetLine(fd); }},
                      HandbackCase{"StdioSocket", false, [](int fd) { return MakeStdioLine(fd, fd); }},
                      HandbackCase{"StdioPty", true, [](int fd) { return MakeStdioLine(fd, fd); }},
                      HandbackCase{"InheritedSerial", true, [](int fd) { return MakeSerialLine(fd); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A TCP connection on loopback: the BBS's end and the caller's.
void TcpPair(int& bbs, int& caller) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    bbs = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(bbs, 0);
    close(listener);
}

int Option(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &size), 0);
    return value;
}

// A caller on TCP who vanishes (half-open) is found within about two minutes: while the
// line is open, keepalive probes an idle peer and a user time-out bounds unacknowledged
// output. The options the BBS had on its socket come back when the line closes.
TEST(TcpLine, WatchesForAVanishedPeerAndHandsTheOptionsBack) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<Line>(int)> make;
    } kinds[] = {{"socket", [](int fd) { return MakeSocketLine(fd); }},
                 {"telnet", [](int fd) { return MakeTelnetLine(fd); }}};
    const struct {
        int level, name, bbs, door;
    } options[] = {{SOL_SOCKET, SO_KEEPALIVE, 0, 1},
                   {IPPROTO_TCP, TCP_KEEPIDLE, 7000, 45},
                   {IPPROTO_TCP, TCP_KEEPINTVL, 70, 15},
                   {IPPROTO_TCP, TCP_KEEPCNT, 8, 5},
                   {IPPROTO_TCP, TCP_USER_TIMEOUT, 3000, 120000}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int bbs = -1, caller = -1;
        TcpPair(bbs, caller);
        for (const auto& o : options) setsockopt(bbs, o.level, o.name, &o.bbs, sizeof o.bbs);
        const int doorEnd = dup(bbs);
        auto line = kind.make(doorEnd);
        for (const auto& o : options) EXPECT_EQ(Option(bbs, o.level, o.name), o.door) << o.name;
        line.reset();
        for (const auto& o : options) EXPECT_EQ(Option(bbs, o.level, o.name), o.bbs) << o.name;
        close(bbs);
        close(caller);
    }
}

// A port the door opened itself closes with DTR up: HUPCL would drop it at the close
// and the modem would hang the caller up before the BBS has the port back.
TEST(SerialLine, APortTheDoorOpenedClosesWithoutHangingUp) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    mode.c_cflag |= HUPCL;
    mode.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    std::string error;
    auto line = OpenSerialLine(ptsname(master), error);
    ASSERT_NE(line, nullptr) << error;
    line.reset();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_FALSE(after.c_cflag & HUPCL);
    EXPECT_TRUE(after.c_lflag & ECHO);  // the rest of the mode is as it was
    close(slave);
    close(master);
}

// Speeds between the termios names are set exactly where the device takes them.
TEST(SerialLine, SpeedsWithoutATermiosNameAreSetExactly) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string error;
    auto line = OpenSerialLine(ptsname(master), error);
    ASSERT_NE(line, nullptr) << error;
    for (const long speed : {14400L, 28800L, 2400L, 38400L, 115200L}) {
        line->SetSpeed(speed);
        EXPECT_EQ(SerialOutputSpeed(slave), speed);
    }
    line.reset();
    close(slave);
    close(master);
}

}  // namespace
