#pragma once
// Upper-casing as the runtime does it: ASCII letters only, every other byte (code page
// 437 letters included) as it is. Switches, keywords, drop-file fields and menu keys are
// all compared this way.
#include <cstdint>
#include <string>
#include <string_view>

// a to z become A to Z; everything else stays.
std::uint8_t Capital(std::uint8_t c);
std::string UpperText(std::string_view text);
