#include "door/comm/uart.h"

#include <initializer_list>
#include <memory>
#include <new>

#include "door/comm/port.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic_registers.h"
#include "platform/pc/uart_registers.h"
#include "platform/runtime/letter_case.h"

using namespace uart;
using namespace uartstatus;

namespace {

constexpr int kPorts = kComPorts;
constexpr std::uint8_t kCascadeBit = 1u << pic::CascadeLevel;
// Received data, receiver line status and modem status; the transmitter interrupt is
// switched on only while there is something to send.
constexpr std::uint8_t kOpenInterrupts = ier::ReceivedData | ier::LineStatus | ier::ModemStatus;
constexpr std::uint8_t kModemControlOn = mcr::Dtr | mcr::Rts | mcr::Out2;
constexpr std::uint8_t kStatusAtRest = ReceiveEmpty | TransmitEmpty;
// Busy-wait turns in which the transmitter takes nothing before a wait gives up. A live
// UART takes a byte at once unless its line holds back output, and then each turn sleeps,
// so only a port with no UART behind it (or one whose interrupt never arrives) gets here.
constexpr long kStallTurns = 1L << 20;

struct UartPortState {
    bool isOpen = false;
    std::uint16_t baseAddress = 0;
    std::uint8_t irq = 0;
    std::unique_ptr<std::uint8_t[]> rxBuffer;
    std::unique_ptr<std::uint8_t[]> txBuffer;
    std::uint16_t rxSize = 0;
    std::uint16_t txSize = 0;
    std::uint16_t rxHead = 0;
    std::uint16_t rxTail = 0;
    std::uint16_t txHead = 0;
    std::uint16_t txTail = 0;
    std::uint8_t portStatus = kStatusAtRest;
    // A wait gave up on this port; later waits give up at once until the transmitter
    // takes a byte again or the transmit ring is purged.
    bool txStalled = false;
};

struct UartState {
    UartPortState port[kPorts];
    std::uint8_t savedInterruptEnable = 0;
    bool onSlavePic = false;
    // Some open port is on the slave controller.
    bool openOnSlave = false;
    // The open ports, lowest first, so that the handler looks at no closed one.
    UartPortState* open[kPorts]{};
    int openCount = 0;
    // The open ports by COM number, null for every number with none: asked twice for
    // every byte a display file shows, with no range test (a range test and the port's
    // own flag cost about 11 instructions a byte).
    UartPortState* openByNumber[256]{};
    InterruptHandler savedVector[16]{};
    bool failAllocation = false;
};
UartState state;

bool InRange(std::uint8_t p) { return p >= 1 && p <= kPorts; }

UartPortState& Port(std::uint8_t p) { return state.port[p - 1]; }

UartPortState* IfOpen(std::uint8_t p) { return state.openByNumber[p]; }

// The registers of an open port are where it was opened; a closed port's are where the
// port table puts it now.
std::uint16_t BaseOf(std::uint8_t p) {
    return Port(p).isOpen ? Port(p).baseAddress : ActivePortTable().base[p - 1];
}

std::uint8_t VectorOf(std::uint8_t irq) {
    return static_cast<std::uint8_t>(irq < 8 ? pic::MasterVectorBase + irq : pic::SlaveVectorBase + (irq - 8));
}

void Advance(std::uint16_t& index, std::uint16_t size) {
    if (++index >= size) index = 0;
}

// The indices are always below size, so no division is needed: the input test runs
// once for every byte a display file sends.
std::uint16_t Held(std::uint16_t head, std::uint16_t tail, std::uint16_t size, bool empty, bool full) {
    if (empty) return 0;
    if (full) return size;
    return static_cast<std::uint16_t>(head >= tail ? head - tail : head + size - tail);
}

std::uint16_t Divisor(std::int32_t speed) {
    if (speed < 300) speed = 300;
    if (speed > BaseClock) speed = BaseClock;
    return static_cast<std::uint16_t>((2 * BaseClock + speed) / (2 * speed));
}

std::uint8_t LineControlValue(std::uint8_t dataBits, char parity, std::uint8_t stopBits) {
    std::uint8_t value = 0;
    switch (Capital(parity)) {
        case 'E': value = 0x18; break;
        case 'O': value = 0x08; break;
        case 'M': value = 0x28; break;
        case 'S': value = 0x38; break;
        default: break;
    }
    if (stopBits == 2) value |= lcr::TwoStopBits;
    value |= (dataBits >= 5 && dataBits <= 8) ? dataBits - 5 : 0x03;
    return value;
}

void DiscardReads(std::uint16_t base, std::initializer_list<std::uint16_t> registers) {
    for (std::uint16_t offset : registers) PortIn(base, offset);
}

bool AnyOpenOnSlave() {
    for (const UartPortState& port : state.port)
        if (port.isOpen && port.irq >= 8) return true;
    return false;
}

// Kept at every open and close, so that the handler need not look through the ports.
void NoteOpenPorts() {
    state.openOnSlave = AnyOpenOnSlave();
    state.openCount = 0;
    for (std::uint8_t p = 1; p <= kPorts; ++p) {
        UartPortState& port = Port(p);
        state.openByNumber[p] = port.isOpen ? &port : nullptr;
        if (port.isOpen) state.open[state.openCount++] = &port;
    }
}

// Rewriting IER with the transmitter interrupt off and on again makes the UART raise it
// anew if its holding register is empty, so no transmitter event is lost while the
// handler was busy with another cause.
void ReassertInterrupts(std::uint16_t base) {
    const std::uint8_t enable = PortIn(base, reg::InterruptEnable);
    PortOut(base, reg::InterruptEnable, enable & static_cast<std::uint8_t>(~ier::ThrEmpty));
    PortOut(base, reg::InterruptEnable, enable);
}

// The causes other than an empty holding register, apart, so that the handler's way for
// each byte it sends saves no registers for them.
[[gnu::noinline]] void ServiceLineStatus(std::uint16_t base) {
    PortIn(base, reg::LineStatus);
    ReassertInterrupts(base);
}

[[gnu::noinline]] void ServiceReceived(UartPortState& port) {
    const std::uint16_t base = port.baseAddress;
    const std::uint8_t byte = PortIn(base, reg::Data);
    if (port.portStatus & ReceiveFull) {
        port.portStatus |= ReceiveOverflow;
    } else {
        port.portStatus &= static_cast<std::uint8_t>(~ReceiveEmpty);
        Advance(port.rxHead, port.rxSize);
        port.rxBuffer[port.rxHead] = byte;
        if (port.rxHead == port.rxTail) port.portStatus |= ReceiveFull;
    }
    ReassertInterrupts(base);
}

// A 16550 left in FIFO mode by an earlier program reports C0h, C2h, C4h, C6h and CCh
// (character time-out); they mean the same causes as without the FIFO.
void Service(UartPortState& port, std::uint8_t identification) {
    const std::uint16_t base = port.baseAddress;
    switch (identification & iir::CauseMask) {
        case iir::LineStatus:
            ServiceLineStatus(base);
            break;
        case iir::ReceivedData:
        case iir::CharacterTimeout:
            ServiceReceived(port);
            break;
        case iir::ThrEmpty:
            if (!(port.portStatus & TransmitEmpty)) {
                Advance(port.txTail, port.txSize);
                PortOut(base, reg::Data, port.txBuffer[port.txTail]);
                if (port.txTail == port.txHead) port.portStatus |= TransmitEmpty;
                port.txStalled = false;
            }
            port.portStatus &= static_cast<std::uint8_t>(~(TransmitFull | TransmitOverflow));
            // The modem status is read after each byte sent, and the transmitter
            // interrupt set for what is left to send.
            [[fallthrough]];
        case iir::ModemStatus: {
            PortIn(base, reg::ModemStatus);
            std::uint8_t enable = PortIn(base, reg::InterruptEnable);
            if (port.portStatus & TransmitEmpty)
                enable &= static_cast<std::uint8_t>(~ier::ThrEmpty);
            else
                enable |= ier::ThrEmpty;
            PortOut(base, reg::InterruptEnable, enable);
            break;
        }
        default:
            // No 8250-family UART reports anything else; reading every source clears it.
            DiscardReads(base, {reg::LineStatus, reg::Data, reg::ModemStatus});
            break;
    }
}

// Waits, with interrupts enabled, while done() is false. Gives up when the carrier is gone,
// the port interface says the wait is over (a signal, the time limit) or the transmitter
// makes no progress for kStallTurns turns; returns whether done.
template <typename Done>
bool WaitForTransmitter(std::uint8_t p, UartPortState& port, Done done) {
    EnableInterrupts();
    std::uint16_t lastTail = port.txTail;
    long idleTurns = 0;
    while (!done()) {
        if (port.txStalled || !UartCarrier(p) || SendWaitOver()) return false;
        CpuRelax();
        if (port.txTail != lastTail) {
            lastTail = port.txTail;
            idleTurns = 0;
        } else if (++idleTurns >= kStallTurns) {
            port.txStalled = true;
            return false;
        }
    }
    return true;
}

bool RoomToStore(const UartPortState& port) { return !(port.portStatus & (TransmitFull | TransmitOverflow)); }

// Apart, so that the store of a byte that finds room saves no registers for the wait.
[[gnu::noinline]] bool WaitForRoom(std::uint8_t p, UartPortState& port) {
    return WaitForTransmitter(p, port, [&port] { return RoomToStore(port); });
}

// CTS low or, CTS being high, the holding register still full: MSR and then LSR.
[[gnu::always_inline]] inline bool HoldOutput(std::uint16_t base) {
    return !(PortIn(base, reg::ModemStatus) & msr::Cts) || !(PortIn(base, reg::LineStatus) & lsr::ThrEmpty);
}

// While the output is held: gives up when the carrier is gone or the wait is over. Apart,
// like the wait for room.
[[gnu::noinline]] bool WaitToSend(std::uint8_t p, const UartPortState& port) {
    do {
        if (!UartCarrier(p) || SendWaitOver()) return false;
        CpuRelax();
    } while (HoldOutput(port.baseAddress));
    return true;
}

// Queues the byte on an open port, waiting for room, and switches the transmitter
// interrupt on.
void Store(std::uint8_t p, UartPortState& port, std::uint8_t byte) {
    if (!RoomToStore(port) && !WaitForRoom(p, port)) return;
    const std::uint16_t base = port.baseAddress;
    DisableInterrupts();
    Advance(port.txHead, port.txSize);
    port.txBuffer[port.txHead] = byte;
    if (port.txHead == port.txTail) port.portStatus |= TransmitFull;
    port.portStatus &= static_cast<std::uint8_t>(~TransmitEmpty);
    PortOut(base, reg::InterruptEnable, PortIn(base, reg::InterruptEnable) | ier::ThrEmpty);
    EnableInterrupts();
}

void ReleaseBuffers(UartPortState& port) {
    port.rxBuffer.reset();
    port.txBuffer.reset();
}

}  // namespace

void UartReset() { state = UartState{}; }

bool UartOpen(std::uint8_t p, std::uint16_t rxSize, std::uint16_t txSize) {
    state.onSlavePic = false;
    if (!InRange(p) || Port(p).isOpen) return false;
    const std::uint16_t base = ActivePortTable().base[p - 1];
    const std::uint8_t irq = ActivePortTable().irq[p - 1];
    if (irq < 1 || irq > 15) return false;
    // The buffers come first: an open that cannot have them must leave no handler behind.
    std::unique_ptr<std::uint8_t[]> rx;
    std::unique_ptr<std::uint8_t[]> tx;
    if (!state.failAllocation && rxSize > 0 && txSize > 0) {
        rx.reset(new (std::nothrow) std::uint8_t[rxSize]);
        tx.reset(new (std::nothrow) std::uint8_t[txSize]);
    }
    if (!rx || !tx) return false;

    DisableInterrupts();
    state.savedInterruptEnable = PortIn(base, reg::InterruptEnable);
    PortOut(base, reg::InterruptEnable, kOpenInterrupts);
    DiscardReads(base, {reg::ModemStatus, reg::LineStatus, reg::Data, reg::InterruptId});
    if (irq >= 8) state.onSlavePic = true;
    const std::uint8_t vector = VectorOf(irq);
    if (GetVector(vector) != UartInterrupt) {
        state.savedVector[irq] = GetVector(vector);
        SetVector(vector, UartInterrupt);
        if (irq >= 8) {
            PortOut(pic::MasterMask, PortIn(pic::MasterMask) & static_cast<std::uint8_t>(~kCascadeBit));
            PortOut(pic::SlaveMask, PortIn(pic::SlaveMask) & static_cast<std::uint8_t>(~(1u << (irq - 8))));
        } else {
            PortOut(pic::MasterMask, PortIn(pic::MasterMask) & static_cast<std::uint8_t>(~(1u << irq)));
        }
    }
    PortOut(base, reg::ModemControl, kModemControlOn);

    UartPortState& port = Port(p);
    port.baseAddress = base;
    port.irq = irq;
    port.rxSize = rxSize;
    port.txSize = txSize;
    port.rxBuffer = std::move(rx);
    port.txBuffer = std::move(tx);
    // Fresh buffers hold nothing, whatever the indices said at the last close.
    port.rxHead = port.rxTail = port.txHead = port.txTail = 0;
    port.portStatus = kStatusAtRest;
    port.txStalled = false;
    port.isOpen = true;
    NoteOpenPorts();
    EnableInterrupts();
    return true;
}

void UartClose(std::uint8_t p) {
    UartPortState* port = IfOpen(p);
    if (!port) return;
    const std::uint16_t base = port->baseAddress;
    const std::uint8_t irq = port->irq;
    DisableInterrupts();
    PortOut(base, reg::InterruptEnable, state.savedInterruptEnable);
    port->isOpen = false;
    NoteOpenPorts();
    bool shared = false;
    for (const UartPortState& other : state.port)
        if (other.isOpen && other.irq == irq) shared = true;
    if (!shared) {
        // The port's own IRQ decides the controller, so that closing one of several open
        // ports masks the right line.
        if (irq >= 8) {
            PortOut(pic::SlaveMask, PortIn(pic::SlaveMask) | static_cast<std::uint8_t>(1u << (irq - 8)));
            PortOut(pic::MasterMask, PortIn(pic::MasterMask));
        } else {
            PortOut(pic::MasterMask, PortIn(pic::MasterMask) | static_cast<std::uint8_t>(1u << irq));
        }
        SetVector(VectorOf(irq), state.savedVector[irq]);
    }
    DiscardReads(base, {reg::ModemStatus, reg::LineStatus, reg::Data, reg::InterruptId});
    ReleaseBuffers(*port);
    EnableInterrupts();
}

void UartCloseAll() {
    for (std::uint8_t p = 1; p <= kPorts; ++p) UartClose(p);
}

void UartSetLine(std::uint8_t p, std::int32_t speed, std::uint8_t dataBits, char parity,
                 std::uint8_t stopBits) {
    UartPortState* port = IfOpen(p);
    if (!port) return;
    const std::uint16_t base = port->baseAddress;
    DisableInterrupts();
    const std::uint16_t divisor = Divisor(speed);
    const std::uint8_t lineControl = LineControlValue(dataBits, parity, stopBits);
    DiscardReads(base, {reg::LineStatus, reg::Data});
    PortOut(base, reg::LineControl, lineControl);
    PortOut(base, reg::LineControl, PortIn(base, reg::LineControl) | lcr::Dlab);
    PortOut(base, reg::Data, static_cast<std::uint8_t>(divisor & 0xFF));
    PortOut(base, reg::InterruptEnable, static_cast<std::uint8_t>(divisor >> 8));
    PortOut(base, reg::LineControl,
            PortIn(base, reg::LineControl) & static_cast<std::uint8_t>(~lcr::Dlab));
    DiscardReads(base, {reg::ModemStatus, reg::LineStatus, reg::Data, reg::InterruptId});
    PortOut(base, reg::ModemControl, kModemControlOn);
    UartPurge(p, 'B');
    PortOut(pic::MasterCommand, pic::EndOfInterrupt);
    if (state.onSlavePic) PortOut(pic::SlaveCommand, pic::EndOfInterrupt);
    EnableInterrupts();
}

void UartPurge(std::uint8_t p, char selector) {
    UartPortState* port = IfOpen(p);
    if (!port) return;
    const std::uint16_t base = port->baseAddress;
    const char which = static_cast<char>(Capital(selector));
    DisableInterrupts();
    if (which == 'I' || which == 'B') {
        port->rxHead = port->rxTail = 0;
        port->portStatus &= static_cast<std::uint8_t>(~(ReceiveEmpty | ReceiveFull | ReceiveOverflow));
        port->portStatus |= ReceiveEmpty;
        DiscardReads(base, {reg::ModemStatus, reg::LineStatus, reg::Data, reg::InterruptId});
    }
    if (which == 'O' || which == 'B') {
        port->txHead = port->txTail = 0;
        port->portStatus &= static_cast<std::uint8_t>(~(TransmitEmpty | TransmitFull | TransmitOverflow));
        port->portStatus |= TransmitEmpty;
        port->txStalled = false;
        DiscardReads(base, {reg::InterruptId, reg::ModemStatus, reg::LineStatus});
    }
    EnableInterrupts();
}

std::uint16_t UartFree(std::uint8_t p, char selector) {
    const UartPortState* port = IfOpen(p);
    if (!port) return 0;
    const std::uint8_t status = port->portStatus;
    switch (selector) {
        case 'I':
        case 'i':
            return static_cast<std::uint16_t>(
                port->rxSize - Held(port->rxHead, port->rxTail, port->rxSize, status & ReceiveEmpty,
                                    status & ReceiveFull));
        case 'O':
        case 'o':
            return static_cast<std::uint16_t>(
                port->txSize - Held(port->txHead, port->txTail, port->txSize, status & TransmitEmpty,
                                    status & TransmitFull));
        default:
            return 0;
    }
}

std::uint8_t UartReadByte(std::uint8_t p) {
    UartPortState* port = IfOpen(p);
    if (!port) return 0;
    DisableInterrupts();
    if (port->portStatus & ReceiveEmpty) {
        EnableInterrupts();
        return 0;
    }
    Advance(port->rxTail, port->rxSize);
    const std::uint8_t byte = port->rxBuffer[port->rxTail];
    port->portStatus &= static_cast<std::uint8_t>(~(ReceiveFull | ReceiveOverflow));
    if (port->rxTail == port->rxHead) port->portStatus |= ReceiveEmpty;
    EnableInterrupts();
    return byte;
}

void UartWriteByte(std::uint8_t p, std::uint8_t byte) {
    UartPortState* port = IfOpen(p);
    if (port) Store(p, *port, byte);
}

void UartSendByte(std::uint8_t p, std::uint8_t byte) {
    UartPortState* port = IfOpen(p);
    if (!port) return;
    if (HoldOutput(port->baseAddress) && !WaitToSend(p, *port)) return;
    Store(p, *port, byte);
}

void UartDrain(std::uint8_t p) {
    UartPortState* port = IfOpen(p);
    if (!port) return;
    const std::uint16_t base = port->baseAddress;
    // One turn first, so that the UART's line gets what it was handed before the wait ends.
    CpuRelax();
    WaitForTransmitter(p, *port, [port, base] {
        return (port->portStatus & TransmitEmpty) &&
               !(PortIn(base, reg::InterruptEnable) & ier::ThrEmpty);
    });
}

bool UartCtsLow(std::uint8_t p) {
    if (!InRange(p)) return false;
    return !(PortIn(BaseOf(p), reg::ModemStatus) & msr::Cts);
}

bool UartTransmitterBusy(std::uint8_t p) {
    if (!InRange(p)) return false;
    return !(PortIn(BaseOf(p), reg::LineStatus) & lsr::ThrEmpty);
}

bool UartInputWaiting(std::uint8_t p) {
    const UartPortState* port = IfOpen(p);
    return port && !(port->portStatus & ReceiveEmpty);
}

bool UartCarrier(std::uint8_t p) {
    if (!InRange(p)) return false;
    return (PortIn(BaseOf(p), reg::ModemStatus) & msr::Dcd) != 0;
}

// Serves every pending event of every open port, lowest port first and from port 1 again
// after each, before acknowledging the controllers once.
void UartInterrupt() {
    for (int i = 0; i < state.openCount;) {
        UartPortState& port = *state.open[i];
        const std::uint8_t identification = PortIn(port.baseAddress, reg::InterruptId);
        if (identification & iir::NonePending) {
            ++i;
            continue;
        }
        Service(port, identification);
        i = 0;
    }
    PortOut(pic::MasterCommand, pic::EndOfInterrupt);
    if (state.onSlavePic || state.openOnSlave) PortOut(pic::SlaveCommand, pic::EndOfInterrupt);
}

std::uint8_t UartPortStatus(std::uint8_t p) { return InRange(p) ? Port(p).portStatus : 0; }

void UartFailBufferAllocation(bool fail) { state.failAllocation = fail; }
