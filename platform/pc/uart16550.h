#pragma once
// A 16550-compatible UART as the port bus sees it: its registers, interrupt
// identification by priority, and the two sides a line drives (a received byte coming
// in, the transmitted byte going out, the modem inputs). It knows nothing of lines or
// descriptors: the machine moves the bytes. Transmission takes no time; the FIFOs are
// off unless a program enables them, and even then the model keeps one byte each way.
#include <cstdint>

#include "platform/pc/uart_registers.h"

class Uart16550 {
public:
    // Register access at an offset from the base address (uart::reg).
    std::uint8_t Read(std::uint16_t offset);
    void Write(std::uint16_t offset, std::uint8_t value);

    // The identification IIR would give now, without the side effects of reading it.
    std::uint8_t Identify() const;
    // The UART's interrupt line on the bus: an interrupt pending and OUT2 on.
    // Asked after every register access, so it costs two tests.
    bool InterruptRequest() const { return (mcr & uart::mcr::Out2) && (ier & sources); }

    bool ReceiverEmpty() const { return !dataReady; }
    void Receive(std::uint8_t byte);
    bool TransmitterHolding() const { return !thrEmpty; }
    // The holding register moves out to the line and is empty again.
    std::uint8_t Transmit();
    void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd);

    std::uint8_t ModemControl() const { return mcr; }
    // The divisor latch; 0 until a program sets it.
    std::uint16_t Divisor() const { return static_cast<std::uint16_t>(dll | (dlm << 8)); }
    bool DivisorLatchAccess() const;

private:
    std::uint8_t rbr = 0;
    std::uint8_t thr = 0;
    std::uint8_t ier = 0;
    std::uint8_t lcr = 0;
    std::uint8_t mcr = 0;
    std::uint8_t lineErrors = 0;
    std::uint8_t modemInputs = 0;
    std::uint8_t modemDeltas = 0;
    std::uint8_t scratch = 0;
    std::uint8_t dll = 0;
    std::uint8_t dlm = 0;
    std::uint8_t fifoControl = 0;
    bool dataReady = false;
    bool thrEmpty = true;
    // The THR-empty interrupt source: raised when the holding register empties or its
    // interrupt is enabled while it is empty; cleared by writing THR or by reading IIR
    // when IIR reports it.
    bool thrInterrupt = false;
    // The interrupt sources that have a cause now, as IER bits: line errors, data ready,
    // the THR-empty source, modem deltas. Kept with every change to those four.
    std::uint8_t sources = 0;

    void Clear(std::uint8_t source) { sources = static_cast<std::uint8_t>(sources & ~source); }
    void UpdateSources() {
        sources = static_cast<std::uint8_t>((lineErrors != 0 ? uart::ier::LineStatus : 0) |
                                            (dataReady ? uart::ier::ReceivedData : 0) |
                                            (thrInterrupt ? uart::ier::ThrEmpty : 0) |
                                            (modemDeltas != 0 ? uart::ier::ModemStatus : 0));
    }
};

// The definitions stay in the header so that a port access compiles to a few instructions.

inline bool Uart16550::DivisorLatchAccess() const { return (lcr & uart::lcr::Dlab) != 0; }

// Tests in the order of how often a driver uses the registers: a chain of branches
// follows the driver's access pattern better than one indirect jump.
inline std::uint8_t Uart16550::Read(std::uint16_t offset) {
    if (offset == uart::reg::LineStatus) {
        std::uint8_t value = lineErrors;
        if (dataReady) value |= uart::lsr::DataReady;
        if (thrEmpty) value |= uart::lsr::ThrEmpty | uart::lsr::TransmitterEmpty;
        lineErrors = 0;
        Clear(uart::ier::LineStatus);
        return value;
    }
    if (offset == uart::reg::ModemStatus) {
        const std::uint8_t value = modemInputs | modemDeltas;
        modemDeltas = 0;
        Clear(uart::ier::ModemStatus);
        return value;
    }
    if (offset == uart::reg::InterruptEnable) return DivisorLatchAccess() ? dlm : ier;
    if (offset == uart::reg::InterruptId) {
        const std::uint8_t id = Identify();
        if ((id & 0x0F) == uart::iir::ThrEmpty) {
            thrInterrupt = false;
            Clear(uart::ier::ThrEmpty);
        }
        return id;
    }
    if (offset == uart::reg::Data) {
        if (DivisorLatchAccess()) return dll;
        dataReady = false;
        Clear(uart::ier::ReceivedData);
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

inline void Uart16550::Write(std::uint16_t offset, std::uint8_t value) {
    if (offset == uart::reg::InterruptEnable) {
        if (DivisorLatchAccess()) {
            dlm = value;
            return;
        }
        const bool wasEnabled = (ier & uart::ier::ThrEmpty) != 0;
        ier = value & 0x0F;
        if (!wasEnabled && (ier & uart::ier::ThrEmpty) && thrEmpty) {
            thrInterrupt = true;
            sources |= uart::ier::ThrEmpty;
        }
        return;
    }
    if (offset == uart::reg::Data) {
        if (DivisorLatchAccess()) {
            dll = value;
            return;
        }
        thr = value;
        thrEmpty = false;
        thrInterrupt = false;
        Clear(uart::ier::ThrEmpty);
        return;
    }
    switch (offset) {
        case uart::reg::InterruptId:
            fifoControl = value;
            if ((value & uart::fcr::Enable) && (value & uart::fcr::ResetReceiver)) {
                dataReady = false;
                Clear(uart::ier::ReceivedData);
            }
            break;
        case uart::reg::LineControl:
            lcr = value;
            break;
        case uart::reg::ModemControl:
            mcr = value & 0x1F;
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
    std::uint8_t id = uart::iir::NonePending;
    if (asking & uart::ier::LineStatus) {
        id = uart::iir::LineStatus;
    } else if (asking & uart::ier::ReceivedData) {
        // With a trigger level above one byte, the lone byte the model holds is reported
        // as a character time-out, as a 16550 does for data left below the trigger.
        id = (fifo && (fifoControl & uart::fcr::TriggerMask)) ? uart::iir::CharacterTimeout : uart::iir::ReceivedData;
    } else if (asking & uart::ier::ThrEmpty) {
        id = uart::iir::ThrEmpty;
    } else if (asking & uart::ier::ModemStatus) {
        id = uart::iir::ModemStatus;
    }
    return fifo ? static_cast<std::uint8_t>(id | uart::iir::FifoMode) : id;
}

inline void Uart16550::Receive(std::uint8_t byte) {
    if (dataReady) lineErrors |= uart::lsr::OverrunError;
    rbr = byte;
    dataReady = true;
    UpdateSources();
}

inline std::uint8_t Uart16550::Transmit() {
    thrEmpty = true;
    thrInterrupt = true;
    sources |= uart::ier::ThrEmpty;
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
    UpdateSources();
}
