#pragma once
// Software interrupts: BIOS, DOS and multiplex services, and the resident serial driver
// on 14h. `Intr` dispatches to the handler installed for the number; the Linux layer
// installs handlers that answer as a VGA colour PC with no multitasker, and the serial
// driver on 14h. Tests install recording or scripted handlers.
#include <cstdint>
#include <functional>

struct Registers {
    union {
        std::uint16_t ax = 0;
        struct { std::uint8_t al, ah; };
    };
    union {
        std::uint16_t bx = 0;
        struct { std::uint8_t bl, bh; };
    };
    union {
        std::uint16_t cx = 0;
        struct { std::uint8_t cl, ch; };
    };
    union {
        std::uint16_t dx = 0;
        struct { std::uint8_t dl, dh; };
    };
    std::uint16_t si = 0;
    std::uint16_t di = 0;
    std::uint16_t es = 0;
    std::uint16_t flags = 0;
    // A far pointer (ES:DI and the like) points into the layer's own memory.
    void* farPointer = nullptr;
};

using IntrHandler = std::function<void(Registers&)>;

void Intr(std::uint8_t number, Registers& regs);

// Replaces the handler of one interrupt number; an empty handler leaves the registers
// untouched. Returns the handler that was installed before.
IntrHandler SetIntrHandler(std::uint8_t number, IntrHandler handler);

// Installs the Linux layer's answers for 10h, 11h, 15h, 21h, 28h and 2Fh.
void InstallPcServices();
// Tests: the table as at program start, the Linux layer's answers only, no cursor hook.
void IntrReset();

// What the PC services do for the cursor shape (10h, AH = 01h): the console installs
// this so that CX = 2000h hides the terminal's cursor and any other shape shows it.
void SetCursorShapeHook(std::function<void(std::uint16_t cx)> hook);
