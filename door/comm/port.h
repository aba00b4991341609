#pragma once
// One port interface over three interchangeable drivers: the built-in UART driver, a
// FOSSIL driver and a DigiBoard driver, both of these on interrupt 14h. Exactly one is
// active in a session; every operation goes to the active driver's contract.
#include <cstdint>
#include <string>

#include "door/comm/com_ports.h"

enum class CommDriver : std::uint8_t {
    FossilDriver = 0,
    UartDriver = 1,
    DigiDriver = 3,
};

struct CommState {
    bool openSucceeded = false;
    bool fossilNoInit = false;
    bool fossilIsBnu = false;
    std::uint8_t uartPort = 1;
    std::uint16_t uartInSize = 2048;
    std::uint16_t uartOutSize = 2048;
    std::uint16_t fossilPort = 0;
    std::uint16_t digiPort = 0;
};

extern CommState commState;

struct PortTable {
    std::uint16_t base[kComPorts];
    std::uint8_t irq[kComPorts];
};

// What a driver offers the port interface. Each entry is one operation of the table of
// port operations; the dispatch calls the entry of the active driver.
struct PortDriverContract {
    bool (*open)(std::uint8_t comNumber);  // result: the open succeeded
    void (*close)(std::uint8_t comNumber);
    void (*sendByte)(std::uint8_t byte);
    std::uint8_t (*receiveByte)();
    bool (*byteWaiting)();
    bool (*carrierPresent)();
    void (*setSpeed)(std::int32_t bitsPerSecond);
    void (*drainOutput)();
    void (*purgeOutput)();
    void (*portInfo)(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
                     std::uint16_t& outFree, std::string& description);
};

// The contracts of the three drivers, each defined beside its driver.
const PortDriverContract& UartContract();
const PortDriverContract& FossilContract();
const PortDriverContract& DigiContract();
// The DigiBoard driver's description text, which SelectDigi hands on.
void DigiDescription(std::string& description);

// Program start: the initial state above, the three drivers' contracts installed.
void CommReset();

void GetPortTable(std::uint16_t base[kComPorts], std::uint8_t irq[kComPorts]);
void SetPortTable(const std::uint16_t base[kComPorts], const std::uint8_t irq[kComPorts]);
// The table the UART driver uses now.
const PortTable& ActivePortTable();

void SelectFossil(std::string& description);
void SelectDigi(std::string& description);
void SelectUart();
// The driver every operation goes to: the UART driver from program start until another
// is selected.
CommDriver ActiveDriver();
// Makes a driver the active one without what selecting it does (SelectFossil asks the
// driver for its identification): for the selections above and for tests.
void SetActiveDriver(CommDriver driver);

void OpenPort(std::uint8_t comNumber);
void ClosePort(std::uint8_t comNumber);
void SendByte(std::uint8_t byte);
std::uint8_t ReceiveByte();
bool ByteWaiting();
bool CarrierPresent();
void SetSpeed(std::int32_t bitsPerSecond);
void DrainOutput();
void PurgeOutput();
void PortInfo(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
              std::uint16_t& outFree, std::string& description);

// Every wait for the line (a byte that cannot go out yet, the drain at the end) asks this
// on each turn and gives up when it is true, dropping the byte as when the carrier is
// gone: on an ending signal (which ends the program from here, unless it is ending
// already), and when the check installed says so. The session installs its time limit,
// which may end the program from inside the wait.
bool SendWaitOver();
void SetSendWaitCheck(bool (*check)());

// Test support: replaces one driver's contract (a recording double), also while it is
// the active one; CommReset puts the real ones back. An entry left empty does nothing
// and reports nothing: no open, no byte, no carrier.
void SetDriverContract(CommDriver driver, const PortDriverContract& contract);
