#include "platform/pc/int14.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/lines/line.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/int14_interface.h"
#include "platform/runtime/idle.h"

using namespace int14;

namespace {

// Where the driver's texts sit in the 16-bit programs' view of memory.
constexpr std::uint16_t kDriverSegment = 0xC800;
constexpr std::uint16_t kNameOffset = 0x0100;
constexpr std::size_t kTextSpace = 0x100;

constexpr std::uint8_t kFossilRevision = 5;
constexpr std::uint8_t kDriverRevision = 1;
constexpr std::uint8_t kHighestFunction = fossil::DriverInfo;

// The line's own buffer is elastic; these are the sizes the driver reports, and output
// beyond them waits for the line (transmit with wait). A key the caller types reaches
// the door within this much output: on a slow line a pause or an abort must not wait
// behind more queued bytes than a driver's buffer holds.
constexpr std::uint16_t kReportedBufferSize = 0x1000;
constexpr std::size_t kRoomLimit = kReportedBufferSize;

// The DigiBoard version and board type this driver reports (a PC/Xe, version 1).
constexpr std::uint16_t kDigiVersion = 1;
constexpr std::uint8_t kDigiBoardType = 3;

// FOSSIL speed codes 000 to 111 (bits 7 to 5 of AL for function 00h).
constexpr long kFossilSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

struct Int14State {
    // Memory the programs see: the identification at offset 0, the name at kNameOffset.
    std::uint8_t texts[2 * kTextSpace] = {};
};
Int14State state;

const char kIdentification[] = "Murvane resident serial driver for Linux, revision 1";
const char kName[] = "MVDigi";

void PlaceText(std::size_t offset, const std::string& text) {
    const std::size_t length = std::min(text.size(), kTextSpace - 1);
    std::memset(state.texts + offset, 0, kTextSpace);
    std::memcpy(state.texts + offset, text.data(), length);
}

Line* PortLine(std::uint16_t port) { return port < 4 ? ComLine(port + 1) : nullptr; }

// A full buffer waits for the line here, so that a driver asking for room again and
// again (DigiBoard's send) sleeps on the line instead of spinning. Returns what is left
// waiting then.
[[gnu::always_inline]] inline std::size_t WaitForRoom(Line& line) {
    const std::size_t pending = line.PendingOutput();
    if (pending < kRoomLimit) return pending;
    line.Flush();
    return line.PendingOutput();
}

// The status once the line has room.
void Report(Line& line, Registers& regs) {
    const std::size_t pending = WaitForRoom(line);
    std::uint8_t ah = 0, al = msr::AlwaysSet;
    if (line.ByteWaiting()) ah |= lsr::DataReady;
    if (pending < kRoomLimit) ah |= lsr::RoomToSend;
    if (pending == 0) ah |= lsr::OutputEmpty;
    if (line.ClearToSend()) al |= msr::ClearToSend;
    if (line.Carrier()) al |= msr::CarrierDetect;
    regs.ah = ah;
    regs.al = al;
}

void Status(Line& line, Registers& regs) {
    line.Service();
    Report(line, regs);
}

// Function 02h waits for a byte as long as the caller is there; without a caller it
// returns the time-out bit instead of waiting forever.
void Receive(Line& line, Registers& regs) {
    std::uint8_t byte = 0;
    for (;;) {
        line.Service();
        if (line.ReadByte(byte)) {
            regs.ah = 0;
            regs.al = byte;
            return;
        }
        if (!line.Carrier()) {
            regs.ah = lsr::TimeOut;
            regs.al = 0;
            return;
        }
        WakeIdleWithin(kIdleNoLimit);
        IdleWait();
    }
}

void SetFossilSpeed(Line& line, Registers& regs) {
    const int code = regs.al >> 5;
    long speed = kFossilSpeeds[code];
    if (regs.bx == fossil::BnuMarker && regs.cx == fossil::BnuMarker) {
        if (code == 3) speed = 57600;
        if (code == 4) speed = 115200;
    }
    line.SetSpeed(speed);
    Status(line, regs);
}

void DriverInfo(Line* line, Registers& regs) {
    std::uint8_t record[fossil::info::Size] = {};
    auto put16 = [&record](std::size_t at, std::uint16_t value) {
        record[at] = static_cast<std::uint8_t>(value & 0xFF);
        record[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put16(fossil::info::RecordSize, fossil::info::Size);
    record[fossil::info::FossilRevision] = kFossilRevision;
    record[fossil::info::DriverRevision] = kDriverRevision;
    put16(fossil::info::IdOffset, 0);
    put16(fossil::info::IdSegment, kDriverSegment);
    std::uint16_t inFree = kReportedBufferSize, outFree = kReportedBufferSize;
    if (line != nullptr) {
        if (line->ByteWaiting()) inFree -= 1;
        outFree -= static_cast<std::uint16_t>(std::min<std::size_t>(line->PendingOutput(), kReportedBufferSize));
    }
    put16(fossil::info::InSize, kReportedBufferSize);
    put16(fossil::info::InFree, inFree);
    put16(fossil::info::OutSize, kReportedBufferSize);
    put16(fossil::info::OutFree, outFree);
    record[fossil::info::ScreenWidth] = 80;
    record[fossil::info::ScreenHeight] = 25;
    record[fossil::info::SpeedCode] = 0x03;
    const std::size_t count = std::min<std::size_t>(regs.cx, fossil::info::Size);
    if (regs.farPointer == nullptr) {
        regs.ax = 0;
        return;
    }
    std::memcpy(regs.farPointer, record, count);
    regs.ax = static_cast<std::uint16_t>(count);
}

// Functions that answer for the driver as a whole, served line or not.
bool DriverFunction(Line* line, Registers& regs) {
    switch (regs.ah) {
        case fossil::DriverInfo:
            DriverInfo(line, regs);
            return true;
        case digi::DriverInfo:
            if (regs.al == digi::InfoName) {
                regs.es = kDriverSegment;
                regs.bx = kNameOffset;
                regs.farPointer = state.texts + kNameOffset;
                regs.ah = 0;
            } else if (regs.al == digi::InfoVersion) {
                regs.bx = kDigiVersion;
                regs.ax = 0x0001;
            } else if (regs.al == digi::InfoBoardType) {
                regs.ah = 0;
                regs.al = kDigiBoardType;
            } else {
                regs.ah = digi::NotServed;
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

void Int14Answer(Registers& regs) {
    const std::uint16_t port = regs.dx;
    Line* line = PortLine(port);
    if (DriverFunction(line, regs)) return;
    if (line == nullptr) {
        // Not served: no FOSSIL signature, DigiBoard's "no such port", no status.
        if (regs.ah == digi::PortQuery) regs.ah = digi::NotServed;
        else if (regs.ah == fossil::Initialise) regs.ax = 0;
        else if (regs.ah <= fossil::Status) regs.ax = 0;
        return;
    }
    // A driver that sends asks for the status and transmits, turn about, for every byte:
    // two branches follow that better than the one indirect jump of the switch.
    if (regs.ah == fossil::Status) {  // and digi::Status
        Status(*line, regs);
        return;
    }
    // A transmit leaves the line's service to the status calls and waits around it: a
    // display file asks for the status before every byte.
    if (regs.ah == fossil::Transmit) {  // and digi::Transmit
        WaitForRoom(*line);
        line->Put(regs.al);
        Report(*line, regs);
        return;
    }
    switch (regs.ah) {
        case fossil::SetSpeed:
            SetFossilSpeed(*line, regs);
            break;
        case fossil::Receive:  // and digi::Receive
            Receive(*line, regs);
            break;
        case fossil::Initialise:
            line->SetControl(true, true);
            regs.ax = fossil::Signature;
            regs.bl = kHighestFunction;
            regs.bh = kFossilRevision;
            break;
        case fossil::Deinitialise:  // and digi::PortControl
            break;
        case fossil::DrainOutput:
        case digi::FlushOutput:
            // DigiBoard's 11h serves both the drain and the purge of the door; waiting
            // until everything is sent loses no byte of the caller's last screen, and
            // an abort waits for no more than the buffer's few kilobytes.
            line->Flush();
            break;
        case fossil::PurgeOutput:  // and digi::SetSpeed
            line->PurgeOutput();
            break;
        case fossil::PurgeInput:
            line->PurgeInput();
            break;
        case digi::PortQuery:
            regs.ah = 0;
            break;
        case digi::PortSetup:
            regs.ah = 0;
            break;
        default:
            break;
    }
}

void SetInt14Texts(const std::string& identification, const std::string& name) {
    PlaceText(0, identification);
    PlaceText(kNameOffset, name);
}

void Int14Reset() {
    state = Int14State{};
    SetInt14Texts(kIdentification, kName);
    MapFarSegment(kDriverSegment, state.texts, sizeof state.texts);
}

void Int14Install() {
    Int14Reset();
    SetIntrHandler(int14::Interrupt, Int14Answer);
}
