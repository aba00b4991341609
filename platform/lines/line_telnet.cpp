#include <cstddef>
#include <libtelnet.h>

#include <memory>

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
        Flush();
        if (telnet != nullptr) telnet_free(telnet);
    }

protected:
    void Received(const std::uint8_t* bytes, std::size_t count) override {
        if (telnet != nullptr) telnet_recv(telnet, reinterpret_cast<const char*>(bytes), count);
    }
    void Queue(std::uint8_t byte) override {
        if (telnet == nullptr) return;
        const char data = static_cast<char>(byte);
        telnet_send(telnet, &data, 1);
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
};

}  // namespace

std::unique_ptr<Line> MakeTelnetLine(int fd) {
    return std::make_unique<TelnetLine>(fd);
}
