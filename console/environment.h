#pragma once
// The door's dealings with the PC beyond text output: the video adapter and the text
// cursor's shape, the multitasker the door runs under and how idle time is given back
// to it, and small text helpers. Everything goes through Intr with the BIOS, DOS and
// multiplex register conventions.
#include <cstdint>
#include <string>
#include <string_view>

enum VideoAdapter : std::uint8_t {
    kMonochromeAdapter = 0,  // no EGA; 80 x 25 monochrome in the equipment list
    kColourAdapter = 1,      // no EGA; any other initial video mode
    kEgaMonochrome = 2,      // EGA or better, monochrome display in use
    kEgaColour = 3,          // EGA or better, colour display in use
};

enum MultitaskerKind : std::uint8_t {
    kNoMultitasker = 0,
    kDesqview = 1,
    kWindows = 2,  // enhanced mode
    kOs2 = 3,
    kWindowsNt = 4,
    kDos5 = 5,           // DOS 5 or later
    kDos5NoNetwork = 6,  // set by session start-up when network time slicing is off
};

struct EnvironmentState {
    MultitaskerKind multitaskerKind = kNoMultitasker;
    bool desqviewPresent = false;
    std::uint8_t dosMajor = 0;
    std::uint8_t dosMinor = 0;
    std::uint8_t trueDosMajor = 0;  // from the true-version call; 0 when not made
    bool os2 = false;
    bool desqview = false;
    bool windows = false;
    bool windowsNt = false;
};

extern EnvironmentState environmentState;

VideoAdapter DetectAdapter();
// Scan lines per character of the font in use.
std::uint16_t CharacterHeight();
void CursorHide();
// An underline cursor on the last two scan lines of the font.
void CursorNormal();

void DetectMultitasker();
// Clears the module state and detects the multitasker; once at program start.
void EnvironmentReset();
void CheckDesqviewPresent();
void GiveTimeSlice();

// The file can be opened for reading.
bool FileExists(std::string_view name);
std::string IntToText(std::int16_t value);
