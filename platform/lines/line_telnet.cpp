#include <cstddef>
#include <libtelnet.h>

#include <memory>
#include <vector>

#include "platform/lines/line_fd.h"
#include "platform/lines/line_kinds.h"

namespace {

// What the door offers: it echoes, suppresses go-ahead and sends binary; it accepts
// binary and suppressed go-ahead from the client. Everything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// libtelnet starts inflating the caller's stream at any IAC SB COMPRESS2, negotiated or
// not (and also when such a subnegotiation ends in a stray IAC command). The door never
// agrees to compression, so every COMPRESS2 subnegotiation is taken out of the stream
// before libtelnet sees it; all else passes as it came. The filter follows the stream's
// commands as libtelnet does, across reads: an IAC, or an IAC SB, at the end of one read
// is held until the next byte says what it is.
class Compress2Filter {
public:
    // Appends to kept what libtelnet may see of bytes.
    void Pass(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& kept) {
        for (std::size_t i = 0; i < count; ++i) Step(bytes[i], kept);
    }

private:
    enum class State { Data, Iac, Option, SbOption, SbData, SbIac, Dropping, DroppingIac };

    static bool TakesOption(std::uint8_t byte) { return byte >= TELNET_WILL && byte <= TELNET_DONT; }

    // IAC and a command byte outside a subnegotiation (also one that ends one abnormally).
    void Command(std::uint8_t byte, std::vector<std::uint8_t>& kept) {
        if (byte == TELNET_SB) {
            state = State::SbOption;
            return;
        }
        kept.push_back(TELNET_IAC);
        kept.push_back(byte);
        state = TakesOption(byte) ? State::Option : State::Data;
    }

    void Step(std::uint8_t byte, std::vector<std::uint8_t>& kept) {
        switch (state) {
            case State::Data:
                if (byte == TELNET_IAC) state = State::Iac;
                else kept.push_back(byte);
                break;
            case State::Iac:
                Command(byte, kept);
                break;
            case State::Option:
                kept.push_back(byte);
                state = State::Data;
                break;
            case State::SbOption:
                if (byte == TELNET_TELOPT_COMPRESS2) {
                    state = State::Dropping;
                } else {
                    kept.insert(kept.end(), {TELNET_IAC, TELNET_SB, byte});
                    state = State::SbData;
                }
                break;
            case State::SbData:
                if (byte == TELNET_IAC) state = State::SbIac;
                else kept.push_back(byte);
                break;
            case State::SbIac:
                if (byte == TELNET_SE || byte == TELNET_IAC) {
                    kept.insert(kept.end(), {TELNET_IAC, byte});
                    state = byte == TELNET_SE ? State::Data : State::SbData;
                } else {
                    // Any other command ends the subnegotiation; one that begins the next
                    // is held, so libtelnet is told of the end now.
                    if (byte == TELNET_SB) kept.insert(kept.end(), {TELNET_IAC, TELNET_SE});
                    Command(byte, kept);
                }
                break;
            case State::Dropping:
                if (byte == TELNET_IAC) state = State::DroppingIac;
                break;
            case State::DroppingIac:
                if (byte == TELNET_SE) state = State::Data;
                else if (byte == TELNET_IAC) state = State::Dropping;
                else Command(byte, kept);
                break;
        }
    }

    State state = State::Data;
};

// A socket that speaks telnet. libtelnet takes every command and negotiation out of the
// stream, so the door only ever sees the caller's data; the door's 0xFF bytes are
// doubled on the way out.
class TelnetLine : public DescriptorLine {
public:
    explicit TelnetLine(int fd)
        : DescriptorLine({fd, fd, true, true}), telnet(telnet_init(kOptions, Event, 0, this)) {
        if (telnet == nullptr) {
            Hangup();
            return;
        }
        telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_BINARY);
        SendSome();
    }
    ~TelnetLine() override {
        FlushAtClose();
        if (telnet != nullptr) telnet_free(telnet);
    }

protected:
    void Received(const std::uint8_t* bytes, std::size_t count) override {
        if (telnet == nullptr) return;
        kept.clear();
        compress2.Pass(bytes, count, kept);
        if (!kept.empty()) telnet_recv(telnet, reinterpret_cast<const char*>(kept.data()), kept.size());
    }
    void QueueAll(const std::uint8_t* bytes, std::size_t count) override {
        if (telnet == nullptr) return;
        telnet_send(telnet, reinterpret_cast<const char*>(bytes), count);
    }

private:
    static void Event(telnet_t*, telnet_event_t* event, void* self) {
        auto* line = static_cast<TelnetLine*>(self);
        if (event->type == TELNET_EV_DATA) {
            line->AppendInput(reinterpret_cast<const std::uint8_t*>(event->data.buffer), event->data.size);
        } else if (event->type == TELNET_EV_SEND) {
            line->AppendOutput(reinterpret_cast<const std::uint8_t*>(event->data.buffer), event->data.size);
        }
    }

    telnet_t* telnet;
    Compress2Filter compress2;
    std::vector<std::uint8_t> kept;
};

}  // namespace

std::unique_ptr<Line> MakeTelnetLine(int fd) {
    return std::make_unique<TelnetLine>(fd);
}
