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
// machine must act on after an access. It also counts down the accesses the machine
// lets pass before it looks again; a note ends the count at once, so that the machine
// tests one number after every access.
#include <cstdint>

#include "platform/lines/byte_window.h"
#include "platform/pc/uart_registers.h"

namespace uart_attention {
inline constexpr std::uint8_t Request = 0x01;   // the interrupt line rose
inline constexpr std::uint8_t Transmit = 0x02;  // a byte waits in the holding register
inline constexpr std::uint8_t Receive = 0x04;   // the receiver was emptied
inline constexpr std::uint8_t Control = 0x08;   // MCR or LCR was written
}  // namespace uart_attention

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

    // Counts one access; true when the machine must look at the UART now: something
    // was noted, or the accesses it let pass are over.
    bool Due() { return --budget < 0; }
    // What was noted since the machine last took it (uart_attention bits, 0 when only
    // the count ran out); the machine lets `accesses` pass before the next look.
    std::uint8_t TakeAttention(int accesses) {
        const std::uint8_t taken = attention;
        attention = 0;
        budget = accesses;
        return taken;
    }

    // Where transmitted bytes go; the window must outlive its use, or be replaced first.
    void SetTransmitWindow(ByteWindow* window) { out = window ? window : &noWindow; }
    // The interrupt line's wiring: a rise sets *rose, and while *open (the processor's
    // interrupt flag) it is also noted, so that the machine looks at once. With the flag
    // clear nothing can be delivered yet, and the machine finds *rose when it is set
    // again. Unwired, every rise is noted.
    void WireInterrupt(bool* rose, const bool* open) {
        riseSeen = rose ? rose : &riseUnwired;
        gate = open ? open : &alwaysOpen;
    }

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

private:
    std::uint8_t ReadRare(std::uint16_t offset);
    void WriteRare(std::uint16_t offset, std::uint8_t value);
    void HoldTransmitted(std::uint8_t value);

    static constexpr std::uint8_t kEmptyBits = uart::lsr::ThrEmpty | uart::lsr::TransmitterEmpty;

    // Never written to: it has no room.
    inline static ByteWindow noWindow{};
    inline static const bool alwaysOpen = true;
    inline static bool riseUnwired = false;

    ByteWindow* out = &noWindow;
    bool* riseSeen = &riseUnwired;
    const bool* gate = &alwaysOpen;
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
    std::uint8_t attention = 0;
    int budget = 0;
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
        attention |= what;
        budget = 0;
    }
    // After any change to the sources, IER or MCR: the line follows, and a rise the
    // processor can take now is news.
    void Reassess() {
        const bool now = (armed & sources) != 0;
        if (now && !request) {
            *riseSeen = true;
            if (*gate) Note(uart_attention::Request);
        }
        request = now;
    }
    // A cleared source can only lower the line.
    void Clear(std::uint8_t source) {
        sources = static_cast<std::uint8_t>(sources & ~source);
        request = (armed & sources) != 0;
    }
    void ShowLineStatus() {
        lineStatus = static_cast<std::uint8_t>(lineErrors | (dataReady ? uart::lsr::DataReady : 0) |
                                               (thrEmpty ? kEmptyBits : 0));
    }
    void ShowModemStatus() { modemStatus = modemInputs | modemDeltas; }
    // RBR read or the receiver reset: the machine may move the next byte in.
    void EmptyReceiver() {
        dataReady = false;
        ShowLineStatus();
        Clear(uart::ier::ReceivedData);
        Note(uart_attention::Receive);
    }
    [[gnu::always_inline]] void RaiseThrEmpty() {
        thrEmpty = true;
        lineStatus |= kEmptyBits;
        sources |= uart::ier::ThrEmpty;
        Reassess();
    }
    void UpdateSources() {
        sources = static_cast<std::uint8_t>((lineErrors != 0 ? uart::ier::LineStatus : 0) |
                                            (dataReady ? uart::ier::ReceivedData : 0) |
                                            (sources & uart::ier::ThrEmpty) |
                                            (modemDeltas != 0 ? uart::ier::ModemStatus : 0));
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

// Tests in the order of how often a driver uses the registers: a chain of branches
// follows the driver's access pattern better than one indirect jump.
[[gnu::always_inline]] inline std::uint8_t Uart16550::ReadLatchClosed(std::uint16_t offset) {
    if (offset == uart::reg::LineStatus) {
        const std::uint8_t value = lineStatus;
        if (lineErrors) [[unlikely]] {
            lineErrors = 0;
            ShowLineStatus();
            Clear(uart::ier::LineStatus);
        }
        return value;
    }
    if (offset == uart::reg::ModemStatus) {
        const std::uint8_t value = modemStatus;
        if (modemDeltas) [[unlikely]] {
            modemDeltas = 0;
            ShowModemStatus();
            Clear(uart::ier::ModemStatus);
        }
        return value;
    }
    if (offset == uart::reg::InterruptEnable) return ier;
    if (offset == uart::reg::InterruptId) {
        const std::uint8_t id = Identify();
        if ((id & 0x0F) == uart::iir::ThrEmpty) Clear(uart::ier::ThrEmpty);
        return id;
    }
    return ReadRare(offset);
}

[[gnu::always_inline]] inline void Uart16550::WriteLatchClosed(std::uint16_t offset, std::uint8_t value) {
    if (offset == uart::reg::InterruptEnable) {
        const bool wasEnabled = (ier & uart::ier::ThrEmpty) != 0;
        ier = value & 0x0F;
        armed = (mcr & uart::mcr::Out2) ? ier : 0;
        if (!wasEnabled && (ier & uart::ier::ThrEmpty) && thrEmpty) sources |= uart::ier::ThrEmpty;
        Reassess();
        return;
    }
    if (offset == uart::reg::Data) {
        // Writing THR ends the THR-empty interrupt; a byte the window takes has left, and
        // the empty holding register raises it again.
        if (!out->Full()) [[likely]] {
            *out->next++ = value;
            RaiseThrEmpty();
            return;
        }
        HoldTransmitted(value);
        return;
    }
    WriteRare(offset, value);
}

// The registers a driver reads seldom, out of line so that a port access stays small.
[[gnu::noinline]] inline std::uint8_t Uart16550::ReadRare(std::uint16_t offset) {
    if (offset == uart::reg::Data) {
        EmptyReceiver();
        return rbr;
    }
    switch (offset) {
        case uart::reg::LineControl:
            return lcr;
        case uart::reg::ModemControl:
            return mcr;
        case uart::reg::Scratch:
            return scratch;
        default:
            return 0xFF;
    }
}

[[gnu::noinline]] inline void Uart16550::HoldTransmitted(std::uint8_t value) {
    thr = value;
    thrEmpty = false;
    ShowLineStatus();
    Clear(uart::ier::ThrEmpty);
    Note(uart_attention::Transmit);
}

[[gnu::noinline]] inline void Uart16550::WriteRare(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case uart::reg::InterruptId:
            fifoControl = value;
            if ((value & uart::fcr::Enable) && (value & uart::fcr::ResetReceiver)) EmptyReceiver();
            break;
        case uart::reg::LineControl:
            lcr = value;
            Note(uart_attention::Control);
            break;
        case uart::reg::ModemControl:
            mcr = value & 0x1F;
            armed = (mcr & uart::mcr::Out2) ? ier : 0;
            Note(uart_attention::Control);
            Reassess();
            break;
        case uart::reg::Scratch:
            scratch = value;
            break;
        default:
            break;  // LSR and MSR are read-only
    }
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
