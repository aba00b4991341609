#pragma once
// The FOSSIL driver: the port operations as calls of a resident FOSSIL driver (revision
// 5) on interrupt 14h, with the speed tables of the standard and the BNU driver. The
// port number and the XFOSSIL and BNU flags are the port interface's (commState).
#include <cstdint>
#include <string>

bool FossilOpen(std::uint8_t comNumber);
void FossilClose(std::uint8_t comNumber);
void FossilSendByte(std::uint8_t byte);
std::uint8_t FossilReceiveByte();
bool FossilByteWaiting();
bool FossilCarrierPresent();
void FossilSetSpeed(std::int32_t bitsPerSecond);
void FossilDrainOutput();
void FossilPurgeOutput();
void FossilPortInfo(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
                    std::uint16_t& outFree, std::string& description);

// Test support: the driver-information record back to zeros.
void FossilReset();
