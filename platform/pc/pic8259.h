#pragma once
// An 8259A programmable interrupt controller as the PC wires it: edge detection is
// left out (a request stays raised while its device holds the line high, which loses
// nothing), fully nested priority with level 0 highest, no automatic end of interrupt.
// Registers reached through the bus: the command port (OCW2 end of interrupt, OCW3
// read select; reads IRR or ISR) and the data port (the mask, OCW1).
#include <bit>
#include <cstdint>

#include "platform/pc/pic_registers.h"

class Pic8259 {
public:
    std::uint8_t ReadCommand() const { return readInService ? inService : requests; }
    std::uint8_t ReadMask() const { return mask; }
    void WriteCommand(std::uint8_t value);
    void WriteMask(std::uint8_t value) { mask = value; }

    // The eight request inputs as the devices drive them now.
    void SetRequestLines(std::uint8_t lines) { requests = lines; }
    // The level the controller would raise INT for, or -1: the highest request unmasked
    // with nothing of its level or above in service.
    int PendingLevel() const {
        const unsigned asking = requests & static_cast<std::uint8_t>(~mask);
        const unsigned either = asking | inService;
        if (either == 0) return -1;
        const int level = std::countr_zero(either);
        return (inService >> level) & 1u ? -1 : level;
    }
    // The processor's acknowledge cycle: the level goes in service.
    void Acknowledge(int level) { inService = static_cast<std::uint8_t>(inService | (1u << level)); }
    // What the BIOS does for a request with no handler: mask it and end it.
    void MaskAndEnd(int level);

private:
    void EndHighestInService();

    std::uint8_t mask = 0xFF;
    std::uint8_t requests = 0;
    std::uint8_t inService = 0;
    bool readInService = false;
};

// The definitions stay in the header so that a port access compiles to a few instructions.
inline void Pic8259::WriteCommand(std::uint8_t value) {
    if (value & pic::InitCommand) return;  // the BIOS has initialised the controllers once and for all
    if (value & pic::Ocw3) {
        if (value & pic::ReadRegister) readInService = (value & pic::ReadInService) != 0;
        return;
    }
    switch (value & pic::Ocw2CommandMask) {
        case pic::EndOfInterrupt:
            EndHighestInService();
            break;
        case pic::SpecificEndOfInterrupt:
            inService = static_cast<std::uint8_t>(inService & ~(1u << (value & pic::Ocw2LevelMask)));
            break;
        default:
            break;
    }
}

inline void Pic8259::MaskAndEnd(int level) {
    mask = static_cast<std::uint8_t>(mask | (1u << level));
    inService = static_cast<std::uint8_t>(inService & ~(1u << level));
}

// Level 0 is the highest priority: the lowest bit in service is the one to end.
inline void Pic8259::EndHighestInService() { inService = static_cast<std::uint8_t>(inService & (inService - 1)); }
