#include <gtest/gtest.h>
#include <libtelnet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "platform/lines/line_kinds.h"
#include "platform/lines/line_test_support.h"
#include "support/program_state.h"

namespace {

// The caller: a libtelnet client on the other end of a socket pair, which accepts the
// door's echo, suppressed go-ahead and binary.
class TelnetCaller {
public:
    explicit TelnetCaller(int fd) : fd(fd), telnet(telnet_init(kOptions, Event, 0, this)) {}
    ~TelnetCaller() {
        telnet_free(telnet);
        close(fd);
    }

    // Reads what the door sent and lets libtelnet answer it.
    void Receive() {
        const std::string raw = ReadPeer(fd, 50);
        rawReceived += raw;
        if (!raw.empty()) telnet_recv(telnet, raw.data(), raw.size());
    }
    void SendData(const std::string& bytes) { telnet_send(telnet, bytes.data(), bytes.size()); }
    void SendRaw(const std::string& bytes) { WritePeer(fd, bytes); }

    std::string data;
    std::string rawReceived;
    std::set<int> offeredByDoor;  // WILL received

    telnet_t* Telnet() { return telnet; }
    int Fd() const { return fd; }

private:
    static constexpr telnet_telopt_t kOptions[] = {
        {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
        {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
        {-1, 0, 0},
    };

    static void Event(telnet_t*, telnet_event_t* event, void* self) {
        auto* caller = static_cast<TelnetCaller*>(self);
        switch (event->type) {
            case TELNET_EV_DATA:
                caller->data.append(event->data.buffer, event->data.size);
                break;
            case TELNET_EV_SEND:
                WritePeer(caller->fd, std::string(event->data.buffer, event->data.size));
                break;
            case TELNET_EV_WILL:
                caller->offeredByDoor.insert(event->neg.telopt);
                break;
            default:
                break;
        }
    }

    int fd;
    telnet_t* telnet;
};

class TelnetLineTest : public ProgramTest {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        line = MakeTelnetLine(fds[0]);
        caller = std::make_unique<TelnetCaller>(fds[1]);
        // The door opens the negotiation; the caller answers it.
        caller->Receive();
        line->Service();
    }

    std::unique_ptr<Line> line;
    std::unique_ptr<TelnetCaller> caller;
};

TEST_F(TelnetLineTest, DoorOffersEchoSuppressGoAheadAndBinary) {
    EXPECT_TRUE(caller->offeredByDoor.count(TELNET_TELOPT_ECHO));
    EXPECT_TRUE(caller->offeredByDoor.count(TELNET_TELOPT_SGA));
    EXPECT_TRUE(caller->offeredByDoor.count(TELNET_TELOPT_BINARY));
}

TEST_F(TelnetLineTest, NoNegotiationReachesTheDoor) {
    telnet_negotiate(caller->Telnet(), TELNET_WILL, TELNET_TELOPT_NAWS);
    const char size[] = {0, 80, 0, 24};
    telnet_subnegotiation(caller->Telnet(), TELNET_TELOPT_NAWS, size, sizeof size);
    caller->SendData("ab");
    telnet_negotiate(caller->Telnet(), TELNET_WILL, TELNET_TELOPT_TTYPE);
    telnet_iac(caller->Telnet(), TELNET_NOP);
    caller->SendData("c");
    EXPECT_EQ(ReadFromLine(*line, 3), "abc");
    line->Service();
    std::uint8_t extra = 0;
    EXPECT_FALSE(line->ReadByte(extra));
}

// A flood of commands is taken at the line's speed, in reads that end anywhere, a
// command split between two of them included; the data behind it comes through in order
// and negotiation is still answered.
TEST_F(TelnetLineTest, AFloodTakenAtTheLinesSpeedStillDecodes) {
    caller->rawReceived.clear();
    std::string flood = "a";
    for (int i = 0; i < 2000; ++i) flood += "\xff\xf1";  // IAC NOP
    caller->SendRaw(flood);
    telnet_negotiate(caller->Telnet(), TELNET_WILL, TELNET_TELOPT_NAWS);
    caller->SendData("bc");
    EXPECT_EQ(ReadFromLine(*line, 3, 5000), "abc");
    line->Flush();
    caller->Receive();
    EXPECT_NE(caller->rawReceived.find("\xff\xfe\x1f"), std::string::npos) << "DONT NAWS";
}

TEST_F(TelnetLineTest, EnterArrivesAsOneCr) {
    struct Case {
        std::string first, second;
    };
    const Case cases[] = {
        {"1\r\n2", ""}, {std::string("1\r\0" "2", 4), ""}, {"1\r2", ""}, {"1\r", "\n2"},
        {"1\r", std::string("\0" "2", 2)}, {"1\r", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.first + "|" + c.second));
        caller->SendRaw(c.first);
        std::string got;
        if (!c.second.empty()) {
            // The door takes the CR before the rest is even sent.
            got = ReadFromLine(*line, 2);
            caller->SendRaw(c.second);
        }
        got += ReadFromLine(*line, 3 - got.size());
        EXPECT_EQ(got, "1\r2");
        EXPECT_FALSE(line->ByteWaiting());
    }
}

TEST_F(TelnetLineTest, ByteFfIsEscapedBothWays) {
    caller->rawReceived.clear();
    caller->data.clear();
    line->WriteByte(0xFF);
    line->WriteByte('x');
    line->Flush();
    caller->Receive();
    EXPECT_EQ(caller->rawReceived, "\xff\xffx");
    EXPECT_EQ(caller->data, "\xffx");
    caller->SendData("\xff");
    EXPECT_EQ(ReadFromLine(*line, 1), "\xff");
}

// What a caller's COMPRESS2 would be: the zlib stream of text.
std::string Deflated(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
             text.size());
    packed.resize(size);
    return packed;
}

// The door never agrees to COMPRESS2: a caller who starts it anyway (a subnegotiation,
// however it ends, however the reads split it) sends bytes the door takes as they are,
// never inflated, and everything around them keeps its meaning.
TEST_F(TelnetLineTest, CompressionTheDoorNeverAgreedToIsNeverStarted) {
    using namespace std::string_literals;
    const std::string packed = Deflated(std::string(4096, 'Z') + "secret");
    std::string escaped;
    for (char c : packed) {
        escaped += c;
        if (c == '\xff') escaped += c;
    }
    const std::string begin = "\xff\xfa\x56\xff\xf0";  // IAC SB COMPRESS2 IAC SE
    struct Case {
        const char* label;
        std::string before;  // sent first, in pieces of `piece` bytes
        std::size_t piece;
    };
    const Case cases[] = {
        {"whole", "a" + begin, 1000},
        {"byte by byte", "a" + begin, 1},
        {"ended by a stray command", "a\xff\xfa\x56\xff\xfb\x01", 2},
        {"after another subnegotiation", "a\xff\xfa\x18\x00xterm\xff\xf0"s + begin, 3},
        {"inside another subnegotiation", "a\xff\xfa\x18\x00xt\xff\xfa\x56\xff\xf0"s, 1},
        {"an escaped IAC before it", "a\xff\xff" + begin, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (std::size_t at = 0; at < c.before.size(); at += c.piece) {
            caller->SendRaw(c.before.substr(at, c.piece));
            line->Service();
        }
        caller->SendRaw(escaped + "ok");
        // The line takes a CR LF or CR NUL in the data for one CR, as everywhere.
        std::string expected = (c.label == std::string("an escaped IAC before it") ? "a\xff" : "a") + packed + "ok";
        for (std::size_t cr = expected.find('\r'); cr != std::string::npos; cr = expected.find('\r', cr + 1))
            if (cr + 1 < expected.size() && (expected[cr + 1] == '\n' || expected[cr + 1] == '\0'))
                expected.erase(cr + 1, 1);
        const std::string got = ReadFromLine(*line, expected.size());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got.find("secret"), std::string::npos);
        EXPECT_TRUE(line->Carrier());
    }
}

// A caller who floods the door with negotiation and reads none of the answers: the
// answers queued for him are bounded, and past the bound he counts as gone.
TEST_F(TelnetLineTest, AnswersNobodyReadsAreBounded) {
    const int small = 4096;
    setsockopt(caller->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fcntl(caller->Fd(), F_SETFL, fcntl(caller->Fd(), F_GETFL) | O_NONBLOCK);
    std::string flood;
    for (int i = 0; i < 4096; ++i) flood += std::string("\xff\xfd") + static_cast<char>(100 + i % 100);
    std::size_t sent = 0;
    std::size_t mostPending = 0;
    while (line->Carrier() && sent < 8u * 1024 * 1024) {
        const ssize_t n = write(caller->Fd(), flood.data(), flood.size());
        if (n > 0) sent += static_cast<std::size_t>(n);
        line->Service();
        mostPending = std::max(mostPending, line->PendingOutput());
    }
    EXPECT_FALSE(line->Carrier()) << "after " << sent << " bytes";
    EXPECT_LE(mostPending, 1024u * 1024 + 4096);
    EXPECT_EQ(line->PendingOutput(), 0u);
}

}  // namespace
