#pragma once
// Colour-coded text: a backtick followed by one code character switches the foreground
// colour for the text that follows. Liners, authors, prompts, the door's messages and the
// editor's menus are all written this way.
//
//   `1 .. `9  colours 1 to 9     `0  10     `!  11     `@  12
//   `#  13    `$  14             `%  15     `^  28 (12 blinking)   `&  31 (15 blinking)
//
// Two writers read the codes, and they treat unusual input differently (both ways are
// kept, since stored liners and prompts were written against them):
//
//   input                          WriteColoured (door,      WriteLocalColoured (local)
//                                  door/session/door_colour.h)
//   "`^", "`&"                     blinking 12, blinking 15  dropped, colour unchanged
//   backtick + non-code character  both written              both dropped
//   backtick as the last character written                   dropped
//   fourth code in a row, before   applied                   its backtick and character
//   any written character                                    are written as text
//
// Every operation reads at most the first 255 characters of its text, as much as a text
// field holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kColourCodeMark = '`';
inline constexpr std::size_t kMaxColourText = 255;

// The colour number that the code character selects in the door's renderer (all
// seventeen codes), or 0 when the character is no code character.
std::uint8_t DoorCodeColour(char code);
// The same for the local writer, which knows only the fifteen codes of colours 1 to 15.
std::uint8_t LocalCodeColour(char code);

// Both programs: writes the text to the local screen only (the console), its codes
// applied, then `lineEnds` console line ends (0, 1 or 2).
void WriteLocalColoured(std::string_view text, std::uint8_t lineEnds = 0);

// The text without its codes: each backtick is removed together with the character
// after it, whatever that is; a backtick at the end is removed alone.
std::string StripColourCodes(std::string_view text);

// A stretch of visible text in one colour number (0 to 31).
struct ColourRun {
    std::uint8_t colour = 7;
    std::string text;
};

// The visible text of StripColourCodes cut into runs of one colour, for showing a text
// in its colours outside the door's session (a web page, a login screen). The door's
// seventeen codes colour it, starting from `colour`, which is left at the colour the
// text ends in; every other backtick goes as the stripper takes it out, so the runs
// together are exactly the stripped text. A code that changes nothing starts no run.
std::vector<ColourRun> ColourRuns(std::string_view text, std::uint8_t& colour);

// The text behind as many blanks as centre its visible part on 80 columns (rounding
// down). A visible part longer than 80 columns gets no blanks.
std::string CentreText(std::string_view text);

// The two-character code of colour number 1 to 15 ("`1" to "`%"); the empty text for
// every other number, which has no code of its own.
std::string ColourPrefix(std::uint8_t colour);

// The local screen's foreground: colour < 16 as it is, 16 or more as colour modulo 16,
// blinking. The background is not changed.
void SetLocalColour(std::uint8_t colour);
