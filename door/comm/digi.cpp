/*
 * Carries out the port operations as interrupt 14h calls to a DigiBoard driver, addressed by
 * commState.digiPort, which OpenPort sets before DigiOpen runs. The transmitter-ready flag is the
 * only state kept here. Both a transmit and a carrier check refresh it, and the send loop relies
 * on that.
 */
#include "door/comm/digi.h"

#include <string_view>

#include "door/comm/port.h"
#include "door/comm/serial_interrupt.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/int14_interface.h"
#include "platform/pc/intr.h"

using namespace int14;

namespace {

constexpr std::size_t kMaxName = 7;

// Indexed by the driver's board number less one, so 1 is "COM/Xi" and 5 is "PC/Xm".
constexpr std::string_view kBoardModels[] = {"COM/Xi", "MC/Xi", "PC/Xe", "PC/Xi", "PC/Xm"};

struct DigiState {
    bool transmitterReady = false;
};
DigiState state;

Registers Call(std::uint8_t function, std::uint8_t al = 0) {
    return CallSerialDriver(commState.digiPort, function, al);
}

}  // namespace

// The port is set up even when the query goes unanswered; only the result tells. The cleared flag
// makes the first send ask for the status.
bool DigiOpen(std::uint8_t) {
    const bool served = Call(digi::PortQuery).ah != digi::NotServed;
    Call(digi::PortSetup, 0x00);
    Call(digi::PortControl, 0x00);
    state.transmitterReady = false;
    return served;
}

void DigiClose(std::uint8_t) {}

// DigiCarrierPresent updates the ready flag as a side effect, which is what ends this loop. The
// flag is tested again after it so that a port just become ready sends without consulting
// SendWaitOver. If the carrier goes or the wait is over, the byte is dropped.
void DigiSendByte(std::uint8_t byte) {
    while (!state.transmitterReady) {
        if (!DigiCarrierPresent()) return;
        if (!state.transmitterReady && SendWaitOver()) return;
    }
    state.transmitterReady = (Call(digi::Transmit, byte).ah & lsr::RoomToSend) != 0;
}

// Gives 0 both when nothing waits and when the byte arrived with an error; in the second case the
// byte has already been taken from the driver.
std::uint8_t DigiReceiveByte() {
    if (!(Call(digi::Status).ah & lsr::DataReady)) return 0;
    const Registers regs = Call(digi::Receive);
    return (regs.ah & lsr::ReceiveErrors) ? 0 : regs.al;
}

bool DigiByteWaiting() { return (Call(digi::Status).ah & lsr::DataReady) != 0; }

bool DigiCarrierPresent() {
    const Registers regs = Call(digi::Status);
    state.transmitterReady = (regs.ah & lsr::RoomToSend) != 0;
    return (regs.al & msr::CarrierDetect) != 0;
}

// The board keeps the speed its driver was configured with.
void DigiSetSpeed(std::int32_t) { Call(digi::SetSpeed); }

void DigiDrainOutput() { Call(digi::FlushOutput); }

void DigiPurgeOutput() { Call(digi::FlushOutput); }

bool DigiTransmitterReady() { return state.transmitterReady; }

void DigiReset() { state = DigiState{}; }

// The driver's name, its version and the board model, as the driver reports them.
void DigiDescription(std::string& description) {
    Registers regs = Call(digi::DriverInfo, digi::InfoName);
    const std::string name = FarText(regs.es, regs.bx, kMaxName);

    std::string version;
    std::string tail = " ";
    regs = Call(digi::DriverInfo, digi::InfoVersion);
    if (regs.ah != digi::NotServed) {
        version = " Version[" + std::to_string(regs.bx) + "] : ";
        tail = std::to_string(regs.ax);
    }

    std::string model;
    // Filled in by hand because Call has no parameter for BX, which this request sets to zero.
    regs = Registers{};
    regs.ah = digi::DriverInfo;
    regs.al = digi::InfoBoardType;
    regs.bx = 0;
    regs.dx = commState.digiPort;
    Intr(int14::Interrupt, regs);
    if (regs.ah != digi::NotServed)
        model = (regs.al >= 1 && regs.al <= 5) ? std::string(kBoardModels[regs.al - 1]) : std::to_string(regs.al);

    description = name + version + model + tail;
}
