/*
 * Packs the Digi functions and an empty port-information routine into one constant contract, which
 * CommReset copies into the port interface.
 */
#include "door/comm/digi.h"
#include "door/comm/port.h"

namespace {
// The DigiBoard driver reports nothing for PortInfo.
void DigiPortInfo(std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::string&) {}

const PortDriverContract contract{
    DigiOpen,        DigiClose,          DigiSendByte,  DigiReceiveByte,
    DigiByteWaiting, DigiCarrierPresent, DigiSetSpeed,  DigiDrainOutput,
    DigiPurgeOutput, DigiPortInfo,
};
}  // namespace

const PortDriverContract& DigiContract() { return contract; }
