#include "door/comm/digi.h"

#include <string_view>

#include "door/comm/port.h"
#include "door/comm/serial_interrupt.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/intr.h"

namespace {

constexpr std::size_t kMaxName = 7;

// BIOS serial status: AH the line status, AL the modem status.
namespace lsr {
constexpr std::uint8_t DataReady = 0x01;
constexpr std::uint8_t ReceiveErrors = 0x8E;  // time-out, framing, parity, overrun
constexpr std::uint8_t TransmitterEmpty = 0x20;
}  // namespace lsr
namespace msr {
constexpr std::uint8_t CarrierDetect = 0x80;
}  // namespace msr

constexpr std::string_view kBoardModels[] = {"COM/Xi", "MC/Xi", "PC/Xe", "PC/Xi", "PC/Xm"};

struct DigiState {
    bool transmitterReady = false;
};
DigiState state;

Registers Call(std::uint8_t function, std::uint8_t al = 0) {
    return CallSerialDriver(commState.digiPort, function, al);
}

}  // namespace

bool DigiOpen(std::uint8_t) {
    const bool served = Call(0x0C).ah != 0xFF;
    Call(0xF4, 0x00);
    Call(0x05, 0x00);
    state.transmitterReady = false;
    return served;
}

void DigiClose(std::uint8_t) {}

void DigiSendByte(std::uint8_t byte) {
    while (!state.transmitterReady)
        if (!DigiCarrierPresent()) return;
    state.transmitterReady = (Call(0x01, byte).ah & lsr::TransmitterEmpty) != 0;
}

std::uint8_t DigiReceiveByte() {
    if (!(Call(0x03).ah & lsr::DataReady)) return 0;
    const Registers regs = Call(0x02);
    return (regs.ah & lsr::ReceiveErrors) ? 0 : regs.al;
}

bool DigiByteWaiting() { return (Call(0x03).ah & lsr::DataReady) != 0; }

bool DigiCarrierPresent() {
    const Registers regs = Call(0x03);
    state.transmitterReady = (regs.ah & lsr::TransmitterEmpty) != 0;
    return (regs.al & msr::CarrierDetect) != 0;
}

// The board keeps the speed its driver was configured with.
void DigiSetSpeed(std::int32_t) { Call(0x09); }

void DigiDrainOutput() { Call(0x11); }

void DigiPurgeOutput() { Call(0x11); }

bool DigiTransmitterReady() { return state.transmitterReady; }

void DigiReset() { state = DigiState{}; }

// The driver's name, its version and the board model, as the driver reports them.
void DigiDescription(std::string& description) {
    Registers regs = Call(0x06, 0xFF);
    const std::string name = FarText(regs.es, regs.bx, kMaxName);

    std::string version;
    std::string tail = " ";
    regs = Call(0x06, 0x01);
    if (regs.ah != 0xFF) {
        version = " Version[" + std::to_string(regs.bx) + "] : ";
        tail = std::to_string(regs.ax);
    }

    std::string model;
    regs = Registers{};
    regs.ah = 0x06;
    regs.al = 0x02;
    regs.bx = 0;
    regs.dx = commState.digiPort;
    Intr(kSerialInterrupt, regs);
    if (regs.ah != 0xFF)
        model = (regs.al >= 1 && regs.al <= 5) ? std::string(kBoardModels[regs.al - 1]) : std::to_string(regs.al);

    description = name + version + model + tail;
}
