/*
 * Connects the port interface's plain function pointers to PortDouble objects through a table with
 * one entry per driver slot. InstallAs enters the object in the table and registers that slot's
 * trampolines, so a driver call goes through the table to the matching Do method. Those methods
 * write the records or serve the scripted input, carrier and buffer figures. Replacing or
 * destroying an installed double brings back the driver's real contract.
 */
#include "support/port_double.h"

namespace {

// The contract is plain function pointers, so each driver slot has its own set of
// trampolines that reach the double installed in that slot.
PortDouble* installed[3] = {nullptr, nullptr, nullptr};

int SlotOf(CommDriver driver) {
    switch (driver) {
        case CommDriver::FossilDriver:
            return 0;
        case CommDriver::UartDriver:
            return 1;
        case CommDriver::DigiDriver:
            return 2;
    }
    // Reached only by a value outside the enumeration; it gets the UART slot, as the defaults in
    // ContractFor and RealContract do.
    return 1;
}

// Each Slot value makes a separate set of static functions, which is how a pointer without a
// context argument still finds its double. The table is read at call time, so the slot must be
// filled whenever its contract is in use.
template <int Slot>
struct Trampolines {
    static bool Open(std::uint8_t com) { return installed[Slot]->DoOpen(com); }
    static void Close(std::uint8_t com) { installed[Slot]->DoClose(com); }
    static void Send(std::uint8_t byte) { installed[Slot]->DoSend(byte); }
    static std::uint8_t Receive() { return installed[Slot]->DoReceive(); }
    static bool Waiting() { return installed[Slot]->DoByteWaiting(); }
    static bool Carrier() { return installed[Slot]->DoCarrier(); }
    static void Speed(std::int32_t bps) { installed[Slot]->DoSetSpeed(bps); }
    static void Drain() { installed[Slot]->DoDrain(); }
    static void Purge() { installed[Slot]->DoPurge(); }
    static void Info(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c, std::uint16_t& d, std::string& text) {
        installed[Slot]->DoInfo(a, b, c, d, text);
    }
    static constexpr PortDriverContract contract{Open, Close, Send, Receive, Waiting, Carrier,
                                                 Speed, Drain, Purge, Info};
};

const PortDriverContract& ContractFor(int slot) {
    switch (slot) {
        case 0:
            return Trampolines<0>::contract;
        case 2:
            return Trampolines<2>::contract;
        default:
            return Trampolines<1>::contract;
    }
}

const PortDriverContract& RealContract(CommDriver driver) {
    switch (driver) {
        case CommDriver::FossilDriver:
            return FossilContract();
        case CommDriver::DigiDriver:
            return DigiContract();
        case CommDriver::UartDriver:
            break;
    }
    return UartContract();
}

}  // namespace

PortDouble::~PortDouble() {
    // A later double may have taken this slot over. Then the older one must leave both the table
    // and the contract alone, or it would uninstall its successor.
    if (slot >= 0 && installed[slot] == this) {
        installed[slot] = nullptr;
        SetDriverContract(driver, RealContract(driver));
    }
}

void PortDouble::InstallAs(CommDriver as) {
    // A double holds one slot at a time: moving from UART to FOSSIL empties slot 1 and restores
    // the UART contract before slot 0 is taken.
    if (slot >= 0 && installed[slot] == this) {
        installed[slot] = nullptr;
        SetDriverContract(driver, RealContract(driver));
    }
    driver = as;
    slot = SlotOf(as);
    installed[slot] = this;
    SetDriverContract(as, ContractFor(slot));
}

void PortDouble::QueueInput(std::string_view bytes) {
    for (char c : bytes) input.push_back(static_cast<std::uint8_t>(c));
}

void PortDouble::SetBufferInfo(std::uint16_t inSize, std::uint16_t inFree, std::uint16_t outSize,
                               std::uint16_t outFree) {
    info[0] = inSize;
    info[1] = inFree;
    info[2] = outSize;
    info[3] = outFree;
}

// Only the records go; queued input, carrier state and a pending carrier drop stay as scripted.
void PortDouble::ClearRecords() {
    sent.clear();
    log.clear();
    carrierChecks = 0;
}

bool PortDouble::DoOpen(std::uint8_t comNumber) {
    log.push_back("open " + std::to_string(comNumber));
    return openResult;
}

void PortDouble::DoClose(std::uint8_t comNumber) { log.push_back("close " + std::to_string(comNumber)); }

void PortDouble::DoSend(std::uint8_t byte) {
    sent.push_back(static_cast<char>(byte));
    // After DropCarrierAfterSends(2) the first byte takes the count to 1 and the second to 0,
    // which drops the carrier and disarms the count with -1. The byte that drops it is still
    // recorded as sent.
    if (sendsBeforeDrop > 0 && --sendsBeforeDrop == 0) {
        carrier = false;
        sendsBeforeDrop = -1;
    }
    // Runs last, so the reaction already sees the byte in Sent() and the carrier as this byte left
    // it.
    if (onSend) onSend(byte);
}

std::uint8_t PortDouble::DoReceive() {
    // An empty queue reads as 0, just like a queued NUL; only DoByteWaiting tells the two apart.
    if (input.empty()) return 0;
    const std::uint8_t byte = input.front();
    input.pop_front();
    return byte;
}

bool PortDouble::DoCarrier() {
    ++carrierChecks;
    return carrier;
}

void PortDouble::DoSetSpeed(std::int32_t bitsPerSecond) {
    log.push_back("speed " + std::to_string(bitsPerSecond));
}

void PortDouble::DoInfo(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
                        std::uint16_t& outFree, std::string& text) {
    log.push_back("info");
    inSize = info[0];
    inFree = info[1];
    outSize = info[2];
    outFree = info[3];
    text = description;
}
