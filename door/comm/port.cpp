/*
 * Sends each port operation through a table of function pointers belonging to the active driver.
 * The module keeps one such contract per driver and a pointer to the active one; selecting a
 * driver moves the pointer, and the operations at the end of the file follow it. CommReset must
 * run first, because until then the contracts hold only operations that do nothing. A driver is
 * selected before OpenPort, which sets the port number that driver works with. The drivers' send
 * waits come back here through SendWaitOver.
 */
#include "door/comm/port.h"

#include <cstring>

#include "platform/runtime/halt.h"
#include "platform/runtime/letter_case.h"

CommState commState;

namespace {

// Base addresses and IRQs run in parallel, indexed by COM number less one: COM2 is at 2F8h on IRQ
// 3.
constexpr PortTable kDefaultPortTable{{0x3F8, 0x2F8, 0x3E8, 0x2E8}, {4, 3, 4, 3}};

// What an operation a contract leaves out does: nothing, and nothing arrives, no
// carrier, no open.
bool NoOpen(std::uint8_t) { return false; }
void NoClose(std::uint8_t) {}
void NoSend(std::uint8_t) {}
std::uint8_t NoReceive() { return 0; }
bool NoByte() { return false; }
void NoSpeed(std::int32_t) {}
void NoOutput() {}
void NoInfo(std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::string&) {}

// NoByte stands in for both the input test and the carrier test, NoOutput for both drain and
// purge.
constexpr PortDriverContract kNoDriver{NoOpen, NoClose, NoSend, NoReceive, NoByte, NoByte,
                                       NoSpeed, NoOutput, NoOutput, NoInfo};

template <typename Fn>
void Fill(Fn& entry, Fn fallback) {
    if (entry == nullptr) entry = fallback;
}

// Every entry set, so that the operations on every byte call their driver straight.
PortDriverContract Completed(PortDriverContract c) {
    Fill(c.open, kNoDriver.open);
    Fill(c.close, kNoDriver.close);
    Fill(c.sendByte, kNoDriver.sendByte);
    Fill(c.receiveByte, kNoDriver.receiveByte);
    Fill(c.byteWaiting, kNoDriver.byteWaiting);
    Fill(c.carrierPresent, kNoDriver.carrierPresent);
    Fill(c.setSpeed, kNoDriver.setSpeed);
    Fill(c.drainOutput, kNoDriver.drainOutput);
    Fill(c.purgeOutput, kNoDriver.purgeOutput);
    Fill(c.portInfo, kNoDriver.portInfo);
    return c;
}

struct PortModule {
    PortDriverContract fossil = kNoDriver;
    PortDriverContract uart = kNoDriver;
    PortDriverContract digi = kNoDriver;
    // The active driver's contract, one of the three above: only SetActiveDriver sets it.
    const PortDriverContract* active = &uart;
    PortTable table = kDefaultPortTable;
    bool (*sendWaitCheck)() = nullptr;
};
PortModule module;

// Returns a reference into the module, so a caller can overwrite the contract or keep its address
// as the active one.
PortDriverContract& ContractOf(CommDriver driver) {
    switch (driver) {
        case CommDriver::FossilDriver:
            return module.fossil;
        case CommDriver::DigiDriver:
            return module.digi;
        case CommDriver::UartDriver:
            break;
    }
    return module.uart;
}

const PortDriverContract& Active() { return *module.active; }

// The text is capitalised first, so the name is found in any letter case.
bool ContainsBnu(const std::string& text) { return UpperText(text).find("BNU") != std::string::npos; }

}  // namespace

void CommReset() {
    commState = CommState{};
    module.fossil = Completed(FossilContract());
    module.uart = Completed(UartContract());
    module.digi = Completed(DigiContract());
    SetActiveDriver(CommDriver::UartDriver);
    module.table = kDefaultPortTable;
    module.sendWaitCheck = nullptr;
}

// The contract is replaced in place and the active pointer stays valid, so a change to the active
// driver counts from the next call.
void SetDriverContract(CommDriver driver, const PortDriverContract& contract) {
    ContractOf(driver) = Completed(contract);
}

CommDriver ActiveDriver() {
    if (module.active == &module.fossil) return CommDriver::FossilDriver;
    if (module.active == &module.digi) return CommDriver::DigiDriver;
    return CommDriver::UartDriver;
}

void SetActiveDriver(CommDriver driver) { module.active = &ContractOf(driver); }

// Copies out the defaults, even after SetPortTable has stored other values; ActivePortTable gives
// those in use.
void GetPortTable(std::uint16_t base[kComPorts], std::uint8_t irq[kComPorts]) {
    // The size comes from the table because an array parameter is only a pointer, whose sizeof
    // would be too small.
    std::memcpy(base, kDefaultPortTable.base, sizeof kDefaultPortTable.base);
    std::memcpy(irq, kDefaultPortTable.irq, sizeof kDefaultPortTable.irq);
}

// A UART port already open keeps the address and IRQ it was opened with; new values count from its
// next open.
void SetPortTable(const std::uint16_t base[kComPorts], const std::uint8_t irq[kComPorts]) {
    std::memcpy(module.table.base, base, sizeof module.table.base);
    std::memcpy(module.table.irq, irq, sizeof module.table.irq);
}

const PortTable& ActivePortTable() { return module.table; }

// Signals are polled on each call, and an ending signal decides before the installed check is
// asked. With no check installed, only a signal ends the wait.
bool SendWaitOver() {
    PollSignals();
    if (EndingOnSignal()) return true;
    return module.sendWaitCheck != nullptr && module.sendWaitCheck();
}

void SetSendWaitCheck(bool (*check)()) { module.sendWaitCheck = check; }

// The identification is asked for before OpenPort sets fossilPort; every port of a FOSSIL
// driver reports the same text.
void SelectFossil(std::string& description) {
    SetActiveDriver(CommDriver::FossilDriver);
    // Zeroed here because a contract without portInfo leaves its arguments untouched.
    std::uint16_t inSize = 0, inFree = 0, outSize = 0, outFree = 0;
    description.clear();
    PortInfo(inSize, inFree, outSize, outFree, description);
    // The FOSSIL driver's speed codes depend on this flag: 57600 goes out as 63h with the marker
    // for BNU, otherwise as 43h.
    commState.fossilIsBnu = ContainsBnu(description);
}

void SelectDigi(std::string& description) {
    SetActiveDriver(CommDriver::DigiDriver);
    description.clear();
    DigiDescription(description);
}

void SelectUart() { SetActiveDriver(CommDriver::UartDriver); }

// The port numbers are set before the driver runs, since the drivers address their port
// through them. COM 0 wraps as the DOS word arithmetic did; a local session never opens.
void OpenPort(std::uint8_t comNumber) {
    commState.uartPort = comNumber;
    // COM1 becomes port 0, and COM 0 becomes 65535.
    if (ActiveDriver() == CommDriver::FossilDriver) commState.fossilPort = static_cast<std::uint16_t>(comNumber - 1);
    if (ActiveDriver() == CommDriver::DigiDriver) commState.digiPort = static_cast<std::uint16_t>(comNumber - 1);
    // The result is kept in commState rather than returned, so callers must look there.
    commState.openSucceeded = Active().open(comNumber);
}

void ClosePort(std::uint8_t comNumber) { Active().close(comNumber); }

void SendByte(std::uint8_t byte) { Active().sendByte(byte); }

std::uint8_t ReceiveByte() { return Active().receiveByte(); }

bool ByteWaiting() { return Active().byteWaiting(); }

bool CarrierPresent() { return Active().carrierPresent(); }

void SetSpeed(std::int32_t bitsPerSecond) { Active().setSpeed(bitsPerSecond); }

void DrainOutput() { Active().drainOutput(); }

void PurgeOutput() { Active().purgeOutput(); }

void PortInfo(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
              std::uint16_t& outFree, std::string& description) {
    Active().portInfo(inSize, inFree, outSize, outFree, description);
}
