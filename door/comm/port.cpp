#include "door/comm/port.h"

#include <cstring>

#include "console/environment.h"
#include "platform/runtime/halt.h"

CommState commState;

namespace {

constexpr PortTable kDefaultPortTable{{0x3F8, 0x2F8, 0x3E8, 0x2E8}, {4, 3, 4, 3}};

struct PortModule {
    PortDriverContract fossil{};
    PortDriverContract uart{};
    PortDriverContract digi{};
    PortTable table = kDefaultPortTable;
    bool (*sendWaitCheck)() = nullptr;
};
PortModule module;

const PortDriverContract& Active() {
    switch (commState.activeDriver) {
        case CommDriver::FossilDriver:
            return module.fossil;
        case CommDriver::DigiDriver:
            return module.digi;
        case CommDriver::UartDriver:
            break;
    }
    return module.uart;
}

bool ContainsBnu(const std::string& text) { return UpperText(text).find("BNU") != std::string::npos; }

}  // namespace

void CommReset() {
    commState = CommState{};
    module.fossil = FossilContract();
    module.uart = UartContract();
    module.digi = DigiContract();
    module.table = kDefaultPortTable;
    module.sendWaitCheck = nullptr;
}

void SetDriverContract(CommDriver driver, const PortDriverContract& contract) {
    switch (driver) {
        case CommDriver::FossilDriver:
            module.fossil = contract;
            break;
        case CommDriver::UartDriver:
            module.uart = contract;
            break;
        case CommDriver::DigiDriver:
            module.digi = contract;
            break;
    }
}

void GetPortTable(std::uint16_t base[kComPorts], std::uint8_t irq[kComPorts]) {
    std::memcpy(base, kDefaultPortTable.base, sizeof kDefaultPortTable.base);
    std::memcpy(irq, kDefaultPortTable.irq, sizeof kDefaultPortTable.irq);
}

void SetPortTable(const std::uint16_t base[kComPorts], const std::uint8_t irq[kComPorts]) {
    std::memcpy(module.table.base, base, sizeof module.table.base);
    std::memcpy(module.table.irq, irq, sizeof module.table.irq);
}

const PortTable& ActivePortTable() { return module.table; }

bool SendWaitOver() {
    PollSignals();
    if (EndingOnSignal()) return true;
    return module.sendWaitCheck != nullptr && module.sendWaitCheck();
}

void SetSendWaitCheck(bool (*check)()) { module.sendWaitCheck = check; }

// The identification is asked for before OpenPort sets fossilPort; every port of a FOSSIL
// driver reports the same text.
void SelectFossil(std::string& description) {
    commState.activeDriver = CommDriver::FossilDriver;
    std::uint16_t inSize = 0, inFree = 0, outSize = 0, outFree = 0;
    description.clear();
    PortInfo(inSize, inFree, outSize, outFree, description);
    commState.fossilIsBnu = ContainsBnu(description);
}

void SelectDigi(std::string& description) {
    commState.activeDriver = CommDriver::DigiDriver;
    description.clear();
    DigiDescription(description);
}

void SelectUart() { commState.activeDriver = CommDriver::UartDriver; }

// The port numbers are set before the driver runs, since the drivers address their port
// through them. COM 0 wraps as the DOS word arithmetic did; a local session never opens.
void OpenPort(std::uint8_t comNumber) {
    commState.uartPort = comNumber;
    if (commState.activeDriver == CommDriver::FossilDriver)
        commState.fossilPort = static_cast<std::uint16_t>(comNumber - 1);
    if (commState.activeDriver == CommDriver::DigiDriver)
        commState.digiPort = static_cast<std::uint16_t>(comNumber - 1);
    const PortDriverContract& driver = Active();
    commState.openSucceeded = driver.open ? driver.open(comNumber) : false;
}

void ClosePort(std::uint8_t comNumber) {
    if (Active().close) Active().close(comNumber);
}

void SendByte(std::uint8_t byte) {
    if (Active().sendByte) Active().sendByte(byte);
}

std::uint8_t ReceiveByte() { return Active().receiveByte ? Active().receiveByte() : 0; }

bool ByteWaiting() { return Active().byteWaiting ? Active().byteWaiting() : false; }

bool CarrierPresent() { return Active().carrierPresent ? Active().carrierPresent() : false; }

void SetSpeed(std::int32_t bitsPerSecond) {
    if (Active().setSpeed) Active().setSpeed(bitsPerSecond);
}

void DrainOutput() {
    if (Active().drainOutput) Active().drainOutput();
}

void PurgeOutput() {
    if (Active().purgeOutput) Active().purgeOutput();
}

void PortInfo(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
              std::uint16_t& outFree, std::string& description) {
    if (Active().portInfo) Active().portInfo(inSize, inFree, outSize, outFree, description);
}
