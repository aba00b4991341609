// The port interface's operations for the built-in UART driver, on the COM port that
// OpenPort last named (commState.uartPort).
#include "door/comm/port.h"
#include "door/comm/uart.h"
#include "platform/pc/machine.h"

namespace {

std::uint8_t Com() { return commState.uartPort; }

bool Open(std::uint8_t comNumber) {
    UartCloseAll();
    return UartOpen(comNumber, commState.uartInSize, commState.uartOutSize);
}

void Close(std::uint8_t comNumber) { UartClose(comNumber); }

// Each byte waits for clear-to-send and an empty holding register, so output leaves at
// line speed; with the carrier gone, or the wait over, the byte is dropped.
void Send(std::uint8_t byte) { UartSendByte(Com(), byte); }

std::uint8_t Receive() { return UartReadByte(Com()); }

bool Waiting() { return UartInputWaiting(Com()); }

bool Carrier() { return UartCarrier(Com()); }

void Speed(std::int32_t bitsPerSecond) { UartSetLine(Com(), bitsPerSecond, 8, 'N', 1); }

void Drain() { UartDrain(Com()); }

void Purge() { UartPurge(Com(), 'O'); }

void Info(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize, std::uint16_t& outFree,
          std::string&) {
    inSize = commState.uartInSize;
    inFree = UartFree(Com(), 'I');
    outSize = commState.uartOutSize;
    outFree = UartFree(Com(), 'O');
}

const PortDriverContract contract{Open, Close, Send, Receive, Waiting, Carrier, Speed, Drain, Purge, Info};

}  // namespace

const PortDriverContract& UartContract() { return contract; }
