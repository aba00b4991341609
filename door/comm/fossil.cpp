#include "door/comm/fossil.h"

#include "door/comm/port.h"
#include "door/comm/serial_interrupt.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/int14_interface.h"
#include "platform/pc/intr.h"

using namespace int14;

namespace {

constexpr std::size_t kMaxDescription = 61;

struct FossilState {
    // The information record of fossil::DriverInfo, filled by the driver.
    std::uint8_t info[fossil::info::Size] = {};
    // The status the last transmit returned had room for another byte.
    bool roomToSend = true;
};
FossilState state;

Registers Call(std::uint8_t function, std::uint8_t al = 0) {
    return CallSerialDriver(commState.fossilPort, function, al);
}

std::uint16_t InfoWord(std::size_t at) {
    return static_cast<std::uint16_t>(state.info[at] | (state.info[at + 1] << 8));
}

struct SpeedCode {
    std::uint8_t al;
    bool marker;  // BNU: BX = CX = 69DCh
};

// Both tables test in this order; the first match decides. Speeds revision 5 cannot
// express go out as the codes of slower speeds (BNU with its marker).
SpeedCode StandardCode(std::int32_t bps) {
    if (bps > 76800) return {0x83, false};
    if (bps > 57600) return {0x63, false};
    return {0, false};
}

SpeedCode BnuCode(std::int32_t bps) {
    if (bps > 57600) return {0x83, true};
    if (bps > 38400) return {0x63, true};
    return {0, false};
}

std::uint8_t CommonCode(std::int32_t bps, bool bnu) {
    switch (bps) {
        case 300: return 0x43;
        case 600: return 0x63;
        case 1200: return 0x83;
        case 2400: return 0xA3;
        case 4800: return 0xC3;
        case 9600: return 0xE3;
        default: break;
    }
    if (bps >= 9601 && bps <= 19200) return 0x03;
    if (bps >= 19201 && bps <= 38400) return 0x23;
    if (!bnu && bps >= 38401 && bps <= 57600) return 0x43;
    return fossil::EightNoneOne;
}

}  // namespace

bool FossilOpen(std::uint8_t) {
    state.roomToSend = true;
    if (commState.fossilNoInit) {
        Call(fossil::PurgeOutput);
        Call(fossil::PurgeInput);
        return true;
    }
    Call(fossil::Deinitialise);
    Registers regs;
    regs.ah = fossil::Initialise;
    regs.bx = 0;
    regs.dx = commState.fossilPort;
    Intr(int14::Interrupt, regs);
    return regs.ax == fossil::Signature;
}

// XFOSSIL leaves the driver initialised for the program after the door.
void FossilClose(std::uint8_t) {
    if (commState.fossilNoInit) return;
    Call(fossil::Deinitialise);
}

// Function 01h waits inside the driver while its buffer is full. The status the last one
// returned tells whether this byte would wait; such a wait is first asked whether it is
// over, as the port's other send waits are on every turn.
void FossilSendByte(std::uint8_t byte) {
    if (!state.roomToSend && SendWaitOver()) return;
    state.roomToSend = (Call(fossil::Transmit, byte).ah & lsr::RoomToSend) != 0;
}

std::uint8_t FossilReceiveByte() {
    if (!(Call(fossil::Status).ah & lsr::DataReady)) return 0;
    return Call(fossil::Receive).al;
}

bool FossilByteWaiting() { return (Call(fossil::Status).ah & lsr::DataReady) != 0; }

bool FossilCarrierPresent() { return (Call(fossil::Status).al & msr::CarrierDetect) != 0; }

void FossilSetSpeed(std::int32_t bps) {
    if (commState.fossilNoInit) return;
    const bool bnu = commState.fossilIsBnu;
    SpeedCode code = bnu ? BnuCode(bps) : StandardCode(bps);
    if (code.al == 0) code.al = CommonCode(bps, bnu);
    Registers regs;
    regs.ah = fossil::SetSpeed;
    regs.al = code.al;
    regs.dx = commState.fossilPort;
    if (code.marker) regs.bx = regs.cx = fossil::BnuMarker;
    Intr(int14::Interrupt, regs);
}

void FossilDrainOutput() { Call(fossil::DrainOutput); }

void FossilPurgeOutput() { Call(fossil::PurgeOutput); }

// With no driver answering, the record stays zero and the identification pointer null:
// the description is then empty.
void FossilPortInfo(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
                    std::uint16_t& outFree, std::string& description) {
    Registers regs;
    regs.ah = fossil::DriverInfo;
    regs.cx = fossil::info::Size;
    regs.dx = commState.fossilPort;
    regs.farPointer = state.info;
    Intr(int14::Interrupt, regs);
    inSize = InfoWord(fossil::info::InSize);
    inFree = InfoWord(fossil::info::InFree);
    outSize = InfoWord(fossil::info::OutSize);
    outFree = InfoWord(fossil::info::OutFree);
    const std::uint16_t offset = InfoWord(fossil::info::IdOffset);
    const std::uint16_t segment = InfoWord(fossil::info::IdSegment);
    description = (offset == 0 && segment == 0) ? std::string() : FarText(segment, offset, kMaxDescription);
}

void FossilReset() { state = FossilState{}; }
