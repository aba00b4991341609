// Placeholder contract until the driver is wired in: every operation does nothing.
#include "door/comm/port.h"

namespace {
bool Open(std::uint8_t) { return false; }
void Close(std::uint8_t) {}
void Send(std::uint8_t) {}
std::uint8_t Receive() { return 0; }
bool Waiting() { return false; }
bool Carrier() { return false; }
void Speed(std::int32_t) {}
void Nothing() {}
void Info(std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::string&) {}
const PortDriverContract contract{Open, Close, Send, Receive, Waiting, Carrier, Speed, Nothing, Nothing, Info};
}  // namespace

const PortDriverContract& FossilContract() { return contract; }
