#pragma once
// The DigiBoard driver: the port operations as calls of a DigiBoard board's driver,
// which extends the BIOS serial services on interrupt 14h. The port number is the port
// interface's (commState.digiPort).
#include <cstdint>
#include <string>

bool DigiOpen(std::uint8_t comNumber);
void DigiClose(std::uint8_t comNumber);
// Waits while the transmitter is not ready, giving up when the carrier goes.
void DigiSendByte(std::uint8_t byte);
std::uint8_t DigiReceiveByte();
bool DigiByteWaiting();
bool DigiCarrierPresent();
void DigiSetSpeed(std::int32_t bitsPerSecond);
void DigiDrainOutput();
void DigiPurgeOutput();
// The transmitter-ready flag as the last send or status left it.
bool DigiTransmitterReady();

void DigiReset();
