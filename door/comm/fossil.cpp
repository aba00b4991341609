#include "door/comm/fossil.h"

#include <cstring>

#include "door/comm/port.h"
#include "door/comm/serial_interrupt.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/intr.h"

namespace {

constexpr std::uint16_t kSignature = 0x1954;
constexpr std::uint16_t kBnuMarker = 0x69DC;
constexpr std::uint8_t kEightNoneOne = 0x03;
constexpr std::size_t kInfoSize = 19;
constexpr std::size_t kMaxDescription = 61;

namespace status {
constexpr std::uint8_t DataReady = 0x01;    // AH
constexpr std::uint8_t CarrierDetect = 0x80;  // AL
}  // namespace status

struct FossilState {
    // The layout of function 1Bh, filled by the driver.
    std::uint8_t info[kInfoSize] = {};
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
    return kEightNoneOne;
}

}  // namespace

bool FossilOpen(std::uint8_t) {
    if (commState.fossilNoInit) {
        Call(0x09);
        Call(0x0A);
        return true;
    }
    Call(0x05);
    Registers regs;
    regs.ah = 0x04;
    regs.bx = 0;
    regs.dx = commState.fossilPort;
    Intr(kSerialInterrupt, regs);
    return regs.ax == kSignature;
}

// XFOSSIL leaves the driver initialised for the program after the door.
void FossilClose(std::uint8_t) {
    if (commState.fossilNoInit) return;
    Call(0x05);
}

void FossilSendByte(std::uint8_t byte) { Call(0x01, byte); }

std::uint8_t FossilReceiveByte() {
    if (!(Call(0x03).ah & status::DataReady)) return 0;
    return Call(0x02).al;
}

bool FossilByteWaiting() { return (Call(0x03).ah & status::DataReady) != 0; }

bool FossilCarrierPresent() { return (Call(0x03).al & status::CarrierDetect) != 0; }

void FossilSetSpeed(std::int32_t bps) {
    if (commState.fossilNoInit) return;
    const bool bnu = commState.fossilIsBnu;
    SpeedCode code = bnu ? BnuCode(bps) : StandardCode(bps);
    if (code.al == 0) code.al = CommonCode(bps, bnu);
    Registers regs;
    regs.ah = 0x00;
    regs.al = code.al;
    regs.dx = commState.fossilPort;
    if (code.marker) regs.bx = regs.cx = kBnuMarker;
    Intr(kSerialInterrupt, regs);
}

void FossilDrainOutput() { Call(0x08); }

void FossilPurgeOutput() { Call(0x09); }

// With no driver answering, the record stays zero and the identification pointer null:
// the description is then empty.
void FossilPortInfo(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
                    std::uint16_t& outFree, std::string& description) {
    Registers regs;
    regs.ah = 0x1B;
    regs.cx = kInfoSize;
    regs.dx = commState.fossilPort;
    regs.farPointer = state.info;
    Intr(kSerialInterrupt, regs);
    inSize = InfoWord(8);
    inFree = InfoWord(10);
    outSize = InfoWord(12);
    outFree = InfoWord(14);
    const std::uint16_t offset = InfoWord(4);
    const std::uint16_t segment = InfoWord(6);
    description = (offset == 0 && segment == 0) ? std::string() : FarText(segment, offset, kMaxDescription);
}

void FossilReset() { std::memset(state.info, 0, sizeof state.info); }
