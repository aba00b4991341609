#pragma once
// The door's renderer of colour codes (common/colour_codes.h describes the codes and how
// this writer differs from the local one). It writes through session output, so it lives
// with the session; the editor, which has no session, uses the local writer.
#include <cstdint>
#include <string_view>

// Writes the text through the session with its codes applied (SetForeground, one
// WriteText per character); then, when blankLines > 0, one blank and
// BlankLines(blankLines).
void WriteColoured(std::string_view text, std::uint8_t blankLines = 0);
// `count` lines of one blank each, through WriteLine.
void BlankLines(std::uint8_t count);
