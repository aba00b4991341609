/*
 * Packs the Fossil functions into one constant contract, which CommReset copies into the port
 * interface.
 */
#include "door/comm/fossil.h"
#include "door/comm/port.h"

namespace {
const PortDriverContract contract{
    FossilOpen,         FossilClose,       FossilSendByte,    FossilReceiveByte,
    FossilByteWaiting,  FossilCarrierPresent, FossilSetSpeed, FossilDrainOutput,
    FossilPurgeOutput,  FossilPortInfo,
};
}  // namespace

const PortDriverContract& FossilContract() { return contract; }
