#pragma once
// A 16550-compatible UART as the port bus sees it: its registers, interrupt
// identification by priority, and the two sides a line drives (a received byte coming
// in, the transmitted byte going out, the modem inputs). It knows nothing of lines or
// descriptors. Transmission takes no time: a byte written to THR goes at once into the
// transmit window the machine gives it, and only when that is full (or there is none)
// waits in the holding register for the machine to move it. The FIFOs are off unless a
// program enables them, and even then the model keeps one byte each way.
//
// The UART keeps its interrupt line current as its registers change, and notes what the
// bus it sits on must act on after an access (UartBus).
#include <cstdint>

#include "platform/lines/byte_window.h"
#include "platform/pc/uart_registers.h"

// What a UART noted for the bus since the bus last took its notes.
namespace uart_note {
inline constexpr std::uint8_t InterruptRose = 0x01;    // the interrupt line rose, interrupts enabled
inline constexpr std::uint8_t ByteHeld = 0x02;         // a byte waits in the holding register
inline constexpr std::uint8_t ReceiverEmptied = 0x04;  // RBR was read or the receiver reset
inline constexpr std::uint8_t ControlWritten = 0x08;   // MCR or LCR was written
}  // namespace uart_note

// The bus a UART sits on, as the UART sees it; every UART of a machine shares one.
struct UartBus {
    // Port accesses the bus lets pass before it looks at its UARTs again. A UART that
    // notes something ends the count, so that the bus tests this one number after every
    // access.
    int accessesLeft = 0;
    // The processor's interrupt flag. While it is clear nothing can be delivered, so a
    // rise of an interrupt line is not noted: the bus finds deliveryDue when it is set.
    bool interruptFlag = true;
    // An interrupt line rose, or a controller changed, since the controllers last had
    // nothing to pass on.
    bool deliveryDue = true;
};

class Uart16550 {
public:
    // Register access at an offset from the base address (uart::reg).
    std::uint8_t Read(std::uint16_t offset);
    void Write(std::uint16_t offset, std::uint8_t value);
    // The same while the divisor latch is closed (DLAB clear), which the caller knows:
    // offsets 0 and 1 are then RBR/THR and IER.
    std::uint8_t ReadLatchClosed(std::uint16_t offset);
    void WriteLatchClosed(std::uint16_t offset, std::uint8_t value);

    // The identification IIR would give now, without the side effects of reading it.
    std::uint8_t Identify() const;
    // The UART's interrupt line on the bus: an interrupt enabled and pending, OUT2 on.
    bool InterruptRequest() const { return request; }

    // The bus must outlive the UART's use of it. Until one is given, what the UART notes
    // reaches no one, and interrupts count as enabled.
    void AttachToBus(UartBus* to) { bus = to ? to : &unattached; }
    // What was noted since the bus last took it (uart_note bits).
    std::uint8_t TakeNotes() {
        const std::uint8_t taken = notes;
        notes = 0;
        return taken;
    }
    bool Noted() const { return notes != 0; }

    // Where transmitted bytes go; the window must outlive its use, or be replaced first.
    void SetTransmitWindow(ByteWindow* window) { out = window ? window : &noWindow; }

    bool ReceiverEmpty() const { return !dataReady; }
    void Receive(std::uint8_t byte);
    bool TransmitterHolding() const { return !thrEmpty; }
    // The holding register moves out to the line and is empty again.
    std::uint8_t Transmit();
    void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd);

    std::uint8_t ModemControl() const { return mcr; }
    // The divisor latch; 0 until a program sets it.
    std::uint16_t Divisor() const { return static_cast<std::uint16_t>(dll | (dlm << 8)); }
    bool DivisorLatchAccess() const { return (lcr & uart::lcr::Dlab) != 0; }

    // What the UART keeps beside its registers so that a register access is a few
    // instructions (LSR, MSR, the armed sources, the causes, the interrupt line),
    // recomputed from the registers: nullptr when all of it agrees, else what does not.
    const char* DerivedStateFault() const;

private:
    void HoldTransmitted(std::uint8_t value);

    static constexpr std::uint8_t kEmptyBits = uart::lsr::ThrEmpty | uart::lsr::TransmitterEmpty;

    // Never written to: it has no room.
    inline static ByteWindow noWindow{};
    // Shared by every UART on no bus, and read by no one.
    inline static UartBus unattached{};

    ByteWindow* out = &noWindow;
    UartBus* bus = &unattached;
    std::uint8_t rbr = 0;
    std::uint8_t thr = 0;
    std::uint8_t ier = 0;
    std::uint8_t lcr = 0;
    std::uint8_t mcr = 0;
    std::uint8_t lineErrors = 0;
    std::uint8_t modemInputs = 0;
    std::uint8_t modemDeltas = 0;
    // What LSR and MSR read as now, kept with every change to what they show.
    std::uint8_t lineStatus = kEmptyBits;
    std::uint8_t modemStatus = 0;
    std::uint8_t scratch = 0;
    std::uint8_t dll = 0;
    std::uint8_t dlm = 0;
    std::uint8_t fifoControl = 0;
    std::uint8_t notes = 0;
    bool dataReady = false;
    bool thrEmpty = true;
    bool request = false;
    // IER with OUT2 on, else 0: the sources that reach the interrupt line.
    std::uint8_t armed = 0;
    // The interrupt sources that have a cause now, as IER bits: line errors, data ready,
    // the THR-empty source, modem deltas. Kept with every change to those four. The
    // THR-empty source is raised when the holding register empties or its interrupt is
    // enabled while it is empty; cleared by writing THR or by reading IIR when IIR
    // reports it.
    std::uint8_t sources = 0;

    void Note(std::uint8_t what) {
        notes |= what;
        bus->accessesLeft = 0;
    }
    // After any change to the sources, IER or MCR: the line follows, and a rise the
    // processor can take now is news.
    void Reassess() {
        const bool now = (armed & sources) != 0;
        if (now && !request) {
            bus->deliveryDue = true;
            if (bus->interruptFlag) Note(uart_note::InterruptRose);
        }
        request = now;
    }
    // A cleared source can only lower the line.
    void Clear(std::uint8_t source) {
        sources = static_cast<std::uint8_t>(sources & ~source);
        request = (armed & sources) != 0;
    }
    std::uint8_t LineStatusNow() const {
        return static_cast<std::uint8_t>(lineErrors | (dataReady ? uart::lsr::DataReady : 0) |
                                         (thrEmpty ? kEmptyBits : 0));
    }
    std::uint8_t ModemStatusNow() const { return modemInputs | modemDeltas; }
    std::uint8_t ArmedNow() const { return (mcr & uart::mcr::Out2) ? ier : 0; }
    // The sources but THR-empty, which only its events raise and clear.
    std::uint8_t CausedSources() const {
        return static_cast<std::uint8_t>((lineErrors != 0 ? uart::ier::LineStatus : 0) |
                                         (dataReady ? uart::ier::ReceivedData : 0) |
                                         (modemDeltas != 0 ? uart::ier::ModemStatus : 0));
    }
    void ShowLineStatus() { lineStatus = LineStatusNow(); }
    void ShowModemStatus() { modemStatus = ModemStatusNow(); }
    // RBR read or the receiver reset: the machine may move the next byte in.
    void EmptyReceiver() {
        dataReady = false;
        ShowLineStatus();
        Clear(uart::ier::ReceivedData);
        Note(uart_note::ReceiverEmptied);
    }
    [[gnu::always_inline]] void RaiseThrEmpty() {
        thrEmpty = true;
        lineStatus |= kEmptyBits;
        sources |= uart::ier::ThrEmpty;
        Reassess();
    }
    void UpdateSources() {
        sources = static_cast<std::uint8_t>(CausedSources() | (sources & uart::ier::ThrEmpty));
        Reassess();
    }
};

// The definitions stay in the header so that a port access compiles to a few instructions.

[[gnu::always_inline]] inline std::uint8_t Uart16550::Read(std::uint16_t offset) {
    if (offset <= uart::reg::InterruptEnable && DivisorLatchAccess()) [[unlikely]]
        return offset == uart::reg::Data ? dll : dlm;
    return ReadLatchClosed(offset);
}

[[gnu::always_inline]] inline void Uart16550::Write(std::uint16_t offset, std::uint8_t value) {
    if (offset <= uart::reg::InterruptEnable && DivisorLatchAccess()) [[unlikely]] {
        (offset == uart::reg::Data ? dll : dlm) = value;
        return;
    }
    WriteLatchClosed(offset, value);
}

// In register order. A driver's offsets are constants, so each access compiles to its
// own case alone; a search with a variable offset takes one jump.
[[gnu::always_inline]] inline std::uint8_t Uart16550::ReadLatchClosed(std::uint16_t offset) {
    switch (offset) {
        case uart::reg::Data:
            EmptyReceiver();
            return rbr;
        case uart::reg::InterruptEnable:
            return ier;
        case uart::reg::InterruptId: {
            const std::uint8_t id = Identify();
            if ((id & 0x0F) == uart::iir::ThrEmpty) Clear(uart::ier::ThrEmpty);
            return id;
        }
        case uart::reg::LineControl:
            return lcr;
        case uart::reg::ModemControl:
            return mcr;
        case uart::reg::LineStatus: {
            const std::uint8_t value = lineStatus;
            if (lineErrors) [[unlikely]] {
                lineErrors = 0;
                ShowLineStatus();
                Clear(uart::ier::LineStatus);
            }
            return value;
        }
        case uart::reg::ModemStatus: {
            const std::uint8_t value = modemStatus;
            if (modemDeltas) [[unlikely]] {
                modemDeltas = 0;
                ShowModemStatus();
                Clear(uart::ier::ModemStatus);
            }
            return value;
        }
        case uart::reg::Scratch:
            return scratch;
        default:
            return 0xFF;
    }
}

[[gnu::always_inline]] inline void Uart16550::WriteLatchClosed(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case uart::reg::Data:
            // Writing THR ends the THR-empty interrupt; a byte the window takes has left,
            // and the empty holding register raises it again.
            if (!out->Full()) [[likely]] {
                *out->next++ = value;
                RaiseThrEmpty();
            } else {
                HoldTransmitted(value);
            }
            break;
        case uart::reg::InterruptEnable: {
            const bool wasEnabled = (ier & uart::ier::ThrEmpty) != 0;
            ier = value & 0x0F;
            armed = ArmedNow();
            if (!wasEnabled && (ier & uart::ier::ThrEmpty) && thrEmpty) sources |= uart::ier::ThrEmpty;
            Reassess();
            break;
        }
        case uart::reg::InterruptId:
            fifoControl = value;
            if ((value & uart::fcr::Enable) && (value & uart::fcr::ResetReceiver)) EmptyReceiver();
            break;
        case uart::reg::LineControl:
            lcr = value;
            Note(uart_note::ControlWritten);
            break;
        case uart::reg::ModemControl:
            mcr = value & 0x1F;
            armed = ArmedNow();
            Note(uart_note::ControlWritten);
            Reassess();
            break;
        case uart::reg::Scratch:
            scratch = value;
            break;
        default:
            break;  // LSR and MSR are read-only
    }
}

// Out of line: the handler that sends a byte never finds the window full.
[[gnu::noinline]] inline void Uart16550::HoldTransmitted(std::uint8_t value) {
    thr = value;
    thrEmpty = false;
    ShowLineStatus();
    Clear(uart::ier::ThrEmpty);
    Note(uart_note::ByteHeld);
}

inline const char* Uart16550::DerivedStateFault() const {
    if (lineStatus != LineStatusNow()) return "LSR does not show the receiver, the holding register and the errors";
    if (modemStatus != ModemStatusNow()) return "MSR does not show the modem inputs and their deltas";
    if (armed != ArmedNow()) return "the armed sources are not IER gated by OUT2";
    if ((sources & ~uart::ier::ThrEmpty) != CausedSources()) return "a source does not follow its cause";
    if ((sources & uart::ier::ThrEmpty) && !thrEmpty) return "THR-empty is raised with the holding register full";
    if (request != ((armed & sources) != 0)) return "the interrupt line does not follow the armed sources";
    return nullptr;
}

inline std::uint8_t Uart16550::Identify() const {
    const bool fifo = (fifoControl & uart::fcr::Enable) != 0;
    const unsigned asking = ier & sources;
    std::uint8_t id;
    // The holding register alone, or nothing, is what a driver that sends finds each time;
    // any other mix goes by priority.
    if (asking == uart::ier::ThrEmpty) {
        id = uart::iir::ThrEmpty;
    } else if (asking == 0) {
        id = uart::iir::NonePending;
    } else if (asking & uart::ier::LineStatus) {
        id = uart::iir::LineStatus;
    } else if (asking & uart::ier::ReceivedData) {
        // With a trigger level above one byte, the lone byte the model holds is reported
        // as a character time-out, as a 16550 does for data left below the trigger.
        id = (fifo && (fifoControl & uart::fcr::TriggerMask)) ? uart::iir::CharacterTimeout : uart::iir::ReceivedData;
    } else if (asking & uart::ier::ThrEmpty) {
        id = uart::iir::ThrEmpty;
    } else {  // the one source left
        id = uart::iir::ModemStatus;
    }
    return fifo ? static_cast<std::uint8_t>(id | uart::iir::FifoMode) : id;
}

inline void Uart16550::Receive(std::uint8_t byte) {
    if (dataReady) lineErrors |= uart::lsr::OverrunError;
    rbr = byte;
    dataReady = true;
    ShowLineStatus();
    UpdateSources();
}

inline std::uint8_t Uart16550::Transmit() {
    RaiseThrEmpty();
    return thr;
}

inline void Uart16550::SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) {
    std::uint8_t now = 0;
    if (cts) now |= uart::msr::Cts;
    if (dsr) now |= uart::msr::Dsr;
    if (ri) now |= uart::msr::Ri;
    if (dcd) now |= uart::msr::Dcd;
    const std::uint8_t changed = now ^ modemInputs;
    if (changed & uart::msr::Cts) modemDeltas |= uart::msr::DeltaCts;
    if (changed & uart::msr::Dsr) modemDeltas |= uart::msr::DeltaDsr;
    if ((changed & uart::msr::Ri) && !ri) modemDeltas |= uart::msr::TrailingEdgeRi;
    if (changed & uart::msr::Dcd) modemDeltas |= uart::msr::DeltaDcd;
    modemInputs = now;
    ShowModemStatus();
    UpdateSources();
}
