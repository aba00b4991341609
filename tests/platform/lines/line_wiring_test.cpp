/*
 * Feeds --comN options to the parser and checks where each UART is placed and which line is opened
 * behind it. Parsing only records the wiring for a port; OpenComLine then acts on it, and ComLine
 * gives the open line or null. Failed opens and the wait for a caller are announced through the
 * line reporter, which the tests collect as text. Wiring, lines and reporter are reached through
 * free functions and so are shared by the whole program, which is why the order of parse, place,
 * open and close matters in each test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/lines/line.h"
#include "platform/lines/line_kinds.h"
#include "platform/lines/line_test_support.h"
#include "support/program_state.h"

namespace {

class Wiring : public ProgramTest {
protected:
    // The reporter holds this fixture's address, so it must not be called once the fixture is
    // gone.
    void SetUp() override { SetLineReporter([this](const std::string& text) { reports.push_back(text); }); }

    std::vector<std::string> reports;
};

// The two flags are independent because a wrong --com option still belongs to the wiring. False
// with no error means "not mine, try elsewhere"; true with an error means "mine, but unusable".
struct OptionCase {
    const char* argument;
    bool isWiring;
    bool malformed;
};

TEST_F(Wiring, OptionsAreRecognisedAndMalformedOnesReported) {
    const OptionCase cases[] = {
        {"--com1=/dev/ttyUSB0", true, false},
        {"--com2=stdio", true, false},
        {"--com3=fd:3", true, false},
        {"--com4=fd:12,telnet", true, false},
        {"--com1=tcp:127.0.0.1:2323", true, false},
        {"--com1=tcp:[::1]:2323", true, false},
        {"--com1=listen:2323", true, false},
        {"--com2=/dev/ttyS1@2F8,3", true, false},
        {"--com1=stdio@3e8,10", true, false},
        {"--help", false, false},
        {"/L", false, false},
        {"--com5=stdio", true, true},
        {"--com0=stdio", true, true},
        {"--com1", true, true},
        {"--com1=", true, true},
        {"--com12=stdio", true, true},
        {"--com1=fd:", true, true},
        {"--com1=fd:x", true, true},
        {"--com1=fd:3,telnt", true, true},
        {"--com1=tcp:host", true, true},
        {"--com1=tcp::23", true, true},
        {"--com1=tcp:host:0", true, true},
        {"--com1=tcp:host:65536", true, true},
        {"--com1=listen:", true, true},
        {"--com1=listen:99999", true, true},
        {"--com1=stdio@", true, true},
        {"--com1=stdio@3F8", true, true},
        {"--com1=stdio@xyz,4", true, true},
        {"--com1=stdio@3F8,16", true, true},
        {"--com1=stdio@3F8,0", true, true},  // the driver refuses IRQ 0
        {"--com1=stdio@3F8,", true, true},
        {"--com1=@3F8,4", true, true},
    };
    for (const OptionCase& c : cases) {
        // Starting from a non-empty text proves that the parser clears the error itself, even for
        // --help, which it does not claim.
        std::string error = "stale";
        EXPECT_EQ(ParseWiringOption(c.argument, error), c.isWiring) << c.argument;
        EXPECT_EQ(!error.empty(), c.malformed) << c.argument << ": " << error;
    }
}

TEST_F(Wiring, PlacementDefaultsAndOverrides) {
    std::string error;
    ASSERT_TRUE(ParseWiringOption("--com2=/dev/null@2E0,5", error));
    // Ports 1 to 4 in order. COM2's entry is the option's 2E0,5, with the address read as
    // hexadecimal; the others are the defaults, where COM1 and COM3 share IRQ 4.
    const UartPlacement standard[] = {{0x3F8, 4}, {0x2E0, 5}, {0x3E8, 4}, {0x2E8, 3}};
    for (int com = 1; com <= 4; ++com) {
        EXPECT_EQ(ComPlacement(com).address, standard[com - 1].address) << com;
        EXPECT_EQ(ComPlacement(com).irq, standard[com - 1].irq) << com;
    }
    // A later option for the same port replaces the earlier one, placement included.
    ASSERT_TRUE(ParseWiringOption("--com2=/dev/null", error));
    EXPECT_EQ(ComPlacement(2).address, 0x2F8);
}

// PORTn of the control file places the UART where the driver will look, unless the
// option's @ says otherwise.
TEST_F(Wiring, TheConfiguredPlacementYieldsOnlyToTheOptionsOwn) {
    std::string error;
    ASSERT_TRUE(ParseWiringOption("--com1=/dev/null@3E0,7", error));
    ASSERT_TRUE(ParseWiringOption("--com2=/dev/null", error));
    // The placements come after the options on purpose: COM1 has its own @ and stays at 3E0,7,
    // while COM2's option names only a device and so moves to 3E8,5. COM3 has no option at all and
    // moves too; COM4 gets neither and keeps its default.
    PlaceComUart(1, UartPlacement{0x2E8, 5});
    PlaceComUart(2, UartPlacement{0x3E8, 5});
    PlaceComUart(3, UartPlacement{0x2F0, 9});
    EXPECT_EQ(ComPlacement(1).address, 0x3E0);
    EXPECT_EQ(ComPlacement(1).irq, 7);
    EXPECT_EQ(ComPlacement(2).address, 0x3E8);
    EXPECT_EQ(ComPlacement(2).irq, 5);
    EXPECT_EQ(ComPlacement(3).address, 0x2F0);
    EXPECT_EQ(ComPlacement(3).irq, 9);
    EXPECT_EQ(ComPlacement(4).address, 0x2E8);
    // A reset also forgets the configured placements, so COM2 falls back from 3E8 to 2F8.
    WiringReset();
    EXPECT_EQ(ComPlacement(2).address, 0x2F8);
}

// A drop file that names the caller's descriptor wires it, unless an option did.
TEST_F(Wiring, ADescriptorFromTheDropFileIsWiredOnlyWhenOpen) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_FALSE(ComWired(1));
    EXPECT_FALSE(WireComDescriptor(1, -1, DescriptorUse::Telnet));
    // The number is valid in form but not open in this process, so it is refused at once and the
    // port stays unwired.
    EXPECT_FALSE(WireComDescriptor(1, 987, DescriptorUse::Telnet));
    EXPECT_FALSE(ComWired(1));
    ASSERT_TRUE(WireComDescriptor(1, fds[0], DescriptorUse::Socket));
    EXPECT_TRUE(ComWired(1));
    OpenComLine(1);
    ASSERT_NE(ComLine(1), nullptr);
    WritePeer(fds[1], "hi");
    EXPECT_EQ(ReadFromLine(*ComLine(1), 2), "hi");
    CloseAllLines();
    close(fds[1]);
}

// The answer follows from the parsed options alone; no line is opened here.
TEST_F(Wiring, StdioAsALineMakesTheScreenHeadless) {
    std::string error;
    EXPECT_FALSE(StdioIsLine());
    ParseWiringOption("--com3=fd:4", error);
    EXPECT_FALSE(StdioIsLine());
    ParseWiringOption("--com1=stdio2", error);  // a device of that name, not stdio
    EXPECT_FALSE(StdioIsLine());
    ParseWiringOption("--com2=stdio", error);
    EXPECT_TRUE(StdioIsLine());
}

TEST_F(Wiring, ALineThatCannotBeOpenedIsReportedAndLeftOut) {
    std::string error;
    ParseWiringOption("--com1=/nonexistent/ttyX", error);
    OpenComLine(1);
    EXPECT_EQ(ComLine(1), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("/nonexistent/ttyX"), std::string::npos);
    EXPECT_NE(reports[0].find("No such file or directory"), std::string::npos);

    // The option is well formed, so only opening it can fail. Reports accumulate within a test,
    // hence the count of two and the index 1.
    ParseWiringOption("--com2=fd:987", error);
    OpenComLine(2);
    EXPECT_EQ(ComLine(2), nullptr);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[1].find("fd:987"), std::string::npos);
}

// The report names the line as the form reads it back: a descriptor by its number alone,
// a host without its brackets.
TEST_F(Wiring, TheReportNamesTheLineInItsForm) {
    const struct {
        const char* option;
        // Only the start is compared: for COM3 and COM4 it stops before the system's reason. The
        // descriptor is shown as a parsed number, so 0987 becomes 987 and the telnet suffix is
        // dropped.
        const char* reportStart;
    } cases[] = {
        {"--com1=/nonexistent/ttyX", "COM1: cannot open /nonexistent/ttyX: No such file or directory"},
        {"--com2=fd:0987,telnet", "COM2: cannot open fd:987: no such open descriptor"},
        {"--com3=stdio2", "COM3: cannot open stdio2: "},
        {"--com4=tcp:[::1]:1", "COM4: cannot open tcp:::1:1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        std::string error;
        ASSERT_TRUE(ParseWiringOption(c.option, error));
        ASSERT_EQ(error, "");
        reports.clear();
        // Index 5 is the digit after "--com", so "--com3=stdio2" opens port 3.
        OpenComLine(c.option[5] - '0');
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].substr(0, std::string(c.reportStart).size()), c.reportStart);
    }
}

// Two forms to a line in columns, a text too long for its column two blanks on, a
// text's further line under its option.
TEST(WiringHelp, TheFormsShowInTwoColumns) {
    // The whole text is compared, blanks included, so a change to the column widths shows up here.
    EXPECT_EQ(LineFormsHelp(),
              "  --com1=/dev/ttyUSB0     a serial device          --com1=stdio   stdin and stdout\n"
              "  --com1=fd:<K>           an inherited socket      --com1=fd:<K>,telnet  raw telnet socket\n"
              "  --com1=tcp:<host>:<port>  connect to a BBS port  --com1=listen:<port>  wait for one\n"
              "                                                   telnet caller on 127.0.0.1\n");
}

TEST_F(Wiring, InheritedDescriptorBecomesTheLine) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string error;
    ParseWiringOption("--com3=fd:" + std::to_string(fds[0]), error);
    OpenComLine(3);
    ASSERT_NE(ComLine(3), nullptr);
    WritePeer(fds[1], "hello");
    EXPECT_EQ(ReadFromLine(*ComLine(3), 5), "hello");
    CloseAllLines();
    EXPECT_EQ(ComLine(3), nullptr);
    close(fds[1]);
}

// A loopback port that nobody uses at the moment.
int FreePort() {
    // The zeroed address asks for port 0, which lets the kernel choose a free one. The number must
    // be read back before the close; the socket never listened or connected, so the port can be
    // bound again straight away.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open. On
// loopback the connect completes as soon as the listener has queued it, without waiting for an
// accept.
int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(Wiring, ListenWaitsForOneTelnetCaller) {
    const int port = FreePort();
    int caller = -1;
    // The caller dials in while the door says that it waits; the connection is queued
    // until the door accepts it.
    SetLineReporter([&](const std::string& text) {
        // This reporter replaces the fixture's, so it has to store the text itself. It runs inside
        // OpenComLine, which lets one thread play both the waiting door and the caller.
        reports.push_back(text);
        caller = ConnectLoopback(port);
    });
    std::string error;
    ASSERT_TRUE(ParseWiringOption("--com1=listen:" + std::to_string(port), error));
    OpenComLine(1);
    ASSERT_NE(ComLine(1), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    ASSERT_GE(caller, 0);
    // Telnet: the door's first bytes are its negotiation (IAC WILL ECHO ...).
    const std::string first = ReadPeer(caller);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(static_cast<std::uint8_t>(first[0]), 0xFF);
    // Hanging up at the caller's end must reach the line as a lost carrier.
    close(caller);
    EXPECT_TRUE(CarrierDrops(*ComLine(1)));
}

TEST_F(Wiring, TcpConnectsToTheBbs) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The backlog lets the line's connect finish before accept is called further down, so no
    // second thread is needed.
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string error;
    ParseWiringOption("--com2=tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)), error);
    OpenComLine(2);
    ASSERT_NE(ComLine(2), nullptr);
    const int bbs = accept(listener, nullptr, nullptr);
    ASSERT_GE(bbs, 0);
    // FFh is the telnet escape byte, which a telnet line would send doubled. The peer must read
    // exactly one byte, which also rules out any negotiation ahead of it.
    ComLine(2)->WriteByte(0xFF);  // no telnet here: sent as it is
    ComLine(2)->Flush();
    EXPECT_EQ(ReadPeer(bbs), "\xff");
    close(bbs);
    close(listener);
}

// A pty has no modem signals to read, so carrier and clear-to-send must count as present until the
// other side closes.
TEST(SerialLine, PtyWithoutModemLinesHoldsCarrierUntilHangup) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string error;
    auto line = OpenSerialLine(ptsname(master), error);
    ASSERT_NE(line, nullptr) << error;
    // The test's own slave descriptor is closed only after the line has opened the device by name,
    // so the slave side is never without a holder in between.
    close(slave);
    EXPECT_TRUE(line->Carrier());
    EXPECT_TRUE(line->ClearToSend());
    line->SetSpeed(2400);
    // A terminal left in its usual mode would turn CR into LF on input, and LF into CR LF on
    // output. Getting "\n\r" and later a lone "\n" back unchanged shows that the line is raw in
    // both directions.
    WritePeer(master, "\n\r");
    EXPECT_EQ(ReadFromLine(*line, 2), "\n\r");
    line->WriteByte('\n');
    line->Flush();
    EXPECT_EQ(ReadPeer(master), "\n");
    close(master);
    EXPECT_TRUE(CarrierDrops(*line));
}

}  // namespace
