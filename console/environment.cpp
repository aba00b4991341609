/*
 * Asks the BIOS, DOS and the multiplex interrupt about the machine by loading registers, calling
 * Intr and reading the answer from the same registers. Multitasker detection stores its findings
 * in environmentState, and GiveTimeSlice later picks the idle calls from the kind recorded there,
 * so detection has to come first. Under DESQview a second flag, set by CheckDesqviewPresent, must
 * also be true before any time is given back. The video functions store nothing and ask again on
 * each call.
 */
#include "console/environment.h"

#include "platform/dos/files.h"
#include "platform/pc/intr.h"

EnvironmentState environmentState;

namespace {

constexpr std::uint8_t kVideo = 0x10;
constexpr std::uint8_t kEquipment = 0x11;
constexpr std::uint8_t kSystem = 0x15;
constexpr std::uint8_t kDos = 0x21;
constexpr std::uint8_t kDosIdle = 0x28;
constexpr std::uint8_t kMultiplex = 0x2F;

constexpr std::uint16_t kDesqviewPause = 0x1000;

// Alternate select, return EGA information: without an EGA nothing answers and BX keeps
// the 0010h it was called with.
Registers EgaInformation() {
    Registers regs;
    regs.ah = 0x12;
    regs.bl = 0x10;
    Intr(kVideo, regs);
    return regs;
}

// A set-date call with "DESQ" in CX and DX: DOS refuses the date (AL = FFh), DESQview
// answers it.
bool DesqviewAnswers() {
    Registers regs;
    regs.ax = 0x2B01;
    regs.cx = 0x4445;
    regs.dx = 0x5351;
    Intr(kDos, regs);
    return regs.al != 0xFF;
}

// With no handler AL keeps the 00h of the 1600h passed in, so zero must count as no; an answer of
// 03h, for example, counts as yes.
bool WindowsEnhancedAnswers() {
    Registers regs;
    regs.ax = 0x1600;
    Intr(kMultiplex, regs);
    return regs.al != 0x00 && regs.al != 0x01 && regs.al != 0x80 && regs.al != 0xFF;
}

void CallAx(std::uint8_t number, std::uint16_t ax) {
    Registers regs;
    regs.ax = ax;
    Intr(number, regs);
}

// DESQview's API calls are bracketed by its begin- and end-critical functions.
void DesqviewCall(std::uint16_t function) {
    CallAx(kSystem, 0x101A);
    CallAx(kSystem, function);
    CallAx(kSystem, 0x1025);
}

void ReleaseTimeSlice() { CallAx(kMultiplex, 0x1680); }
void DosIdle() { CallAx(kDosIdle, 0x0000); }

}  // namespace

VideoAdapter DetectAdapter() {
    const Registers ega = EgaInformation();
    if (ega.bx != 0x0010) return ega.bh == 0 ? kEgaColour : kEgaMonochrome;
    Registers regs;
    Intr(kEquipment, regs);
    // Bits 4 and 5 hold the initial video mode: AL = 30h gives 3, monochrome, while 20h gives 2,
    // colour.
    return ((regs.al >> 4) & 0x03) == 0x03 ? kMonochromeAdapter : kColourAdapter;
}

std::uint16_t CharacterHeight() {
    switch (DetectAdapter()) {
        case kMonochromeAdapter: return 14;
        case kColourAdapter: return 8;
        default: break;
    }
    Registers regs;
    regs.ax = 0x1130;
    regs.bh = 0;
    Intr(kVideo, regs);
    return regs.cx;
}

void CursorHide() {
    Registers regs;
    regs.ah = 0x01;
    // Bit 5 of CH, the start line, turns the cursor off.
    regs.cx = 0x2000;
    Intr(kVideo, regs);
}

// The status line's wait sets the cursor on every pass, so the height is asked once.
void CursorNormal() {
    const std::uint16_t height = CharacterHeight();
    Registers regs;
    regs.ah = 0x01;
    regs.ch = static_cast<std::uint8_t>(height - 2);
    regs.cl = static_cast<std::uint8_t>(height - 1);
    Intr(kVideo, regs);
}

void DetectMultitasker() {
    EnvironmentState& e = environmentState;
    // Cleared first because the probes below are skipped once an earlier one succeeds; a skipped
    // probe must leave false, not an old result.
    e.os2 = e.desqview = e.windows = e.windowsNt = false;
    e.trueDosMajor = 0;
    e.multitaskerKind = kNoMultitasker;

    Registers version;
    version.ax = 0x3000;
    Intr(kDos, version);
    e.dosMajor = version.al;
    e.dosMinor = version.ah;
    // OS/2's DOS boxes report 10 (1.x) or 20 (2.x).
    e.os2 = e.dosMajor == 10 || e.dosMajor == 20;

    if (!e.os2) e.desqview = DesqviewAnswers();
    if (!e.desqview && !e.os2) e.windows = WindowsEnhancedAnswers();
    if (!e.desqview && !e.os2 && !e.windows && e.dosMajor >= 5 && e.dosMajor <= 9) {
        // The true version: a Windows NT DOS box always claims 5.50.
        Registers trueVersion;
        trueVersion.ax = 0x3306;
        Intr(kDos, trueVersion);
        // BL is the major and BH the minor version, so 3205h reads as 5 and 32h = 50.
        e.windowsNt = trueVersion.bx == 0x3205;
        e.trueDosMajor = trueVersion.bl;
    }

    // Windows NT also leaves trueDosMajor at 5, so its test must stay ahead of the plain DOS one.
    if (e.desqview)
        e.multitaskerKind = kDesqview;
    else if (e.windows)
        e.multitaskerKind = kWindows;
    else if (e.os2)
        e.multitaskerKind = kOs2;
    else if (e.windowsNt)
        e.multitaskerKind = kWindowsNt;
    else if (e.trueDosMajor >= 5)
        e.multitaskerKind = kDos5;
}

// This clears desqviewPresent too, and detection does not set it again; CheckDesqviewPresent has
// to run afterwards.
void EnvironmentReset() {
    environmentState = EnvironmentState{};
    DetectMultitasker();
}

void CheckDesqviewPresent() { environmentState.desqviewPresent = DesqviewAnswers(); }

void GiveTimeSlice() {
    switch (environmentState.multitaskerKind) {
        case kDesqview:
            if (environmentState.desqviewPresent) DesqviewCall(kDesqviewPause);
            break;
        case kWindows:
        case kWindowsNt:
        case kDos5:
            ReleaseTimeSlice();
            break;
        case kOs2:
            ReleaseTimeSlice();
            DosIdle();
            break;
        // Reached by kNoMultitasker and kDos5NoNetwork, which make only the DOS idle call.
        default:
            DosIdle();
            break;
    }
}

bool FileExists(std::string_view name) {
    TextFile file;
    if (!TextOpen(file, name)) return false;
    TextClose(file);
    return true;
}

std::string IntToText(std::int16_t value) { return std::to_string(value); }
